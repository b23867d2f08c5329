// The start-up configuration: texmf.cnf lines, where texmf.cnf is found, the order of
// precedence of its sources, and the two prefixes.
#include "search_config.h"

#include "host.h"
#include "startup_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace startup_fixture;
using testing_support::TempDir;
using testing_support::write_text;

// texmf.cnf names and qualifiers meet the program's name with "A".."Z" folded to lower case
// and nothing else: the bytes next to the capitals (whose codes lie 32 below other
// printable characters) and the letters beyond ASCII stay as they are.
TEST(LowerTable, FoldsOnlyAsciiCapitals) {
    fill_lower_table();
    // Each case pairs a word from texmf.cnf with a name, and says whether name_matches should
    // accept the pair.
    struct MatchCase {
        const char *word, *name;
        bool matches;
    };
    const MatchCase cases[] = {
        {"tempfonts", "TempFonts", true},
        {"halvaret", "Halvaret", true},
        {"az", "AZ", true},
        {"az", "az", true},
        {"tempfont", "tempfonts", false},
        {"TEMPFONTS", "tempfonts", false}, // the word must be lower case
        {"`", "@", false},                 // "@" lies just below "A"
        {"{", "[", false},                 // "[" just above "Z"
        {"\x7f", "_", false},
        {"h\xe4lva", "H\xc4LVA", false}, // no folding beyond ASCII
        {"\xe4", "\xc4", false},
    };
    // The streamed pair names the failing case, because the array elements carry no label.
    for (const MatchCase &c : cases)
        EXPECT_EQ(name_matches(c.word, c.name), c.matches) << c.word << " " << c.name;
}

// ---- parse_cnf_line: one texmf.cnf text and the three variables it leaves.

const std::string tmp_default = "c:\\tmpfonts";
// The default font root after set_config_defaults, with its closing separator; the "root" case
// shows that a value read from texmf.cnf keeps exactly what was written, without one.
const std::string root_default = "c:\\texmf\\";

// One parse case: the text fed to read_cnf and, for each of the three variables, the value and
// level expected afterwards. Level 0 means the default stands, 1 that a plain name line set it,
// and 2 that a line qualified with the program's name did.
struct CnfCase {
    const char *label;
    std::string text;
    std::string path_value;
    int path_level;
    std::string temp_value;
    int temp_level;
    std::string root_value;
    int root_level;
    // Defaults for most cases; only the cases about name length and qualifiers override them.
    const char *program = "Halvora";
    const char *path_var = "VFfonts";
};

// Lets gtest print the label when a parameterised case fails, instead of the struct's bytes.
void PrintTo(const CnfCase &c, std::ostream *os) {
    *os << c.label;
}

// The state right after the defaults: what start-up has before it reads texmf.cnf.
void prepare_vars(const char *program, const char *path_var) {
    // Resets the kept configuration so that values and levels from an earlier case cannot leak
    // into this one.
    fresh_config();
    search->program_name = program;
    search->program_parent_dir = "c:\\texmf\\bin\\";
    fill_lower_table();
    // After this every variable holds its default at level 0, which the cases expecting level 0
    // rely on.
    set_config_defaults(path_var);
}

class CnfLines : public ::testing::TestWithParam<CnfCase> {};

// read_cnf consumes the text to its end; the checks then cover config_vars 1 to 3, which hold the
// path variable, tempfonts and texmf in that order.
TEST_P(CnfLines, SetOnlyWhatTheRulesAllow) {
    const CnfCase &c = GetParam();
    prepare_vars(c.program, c.path_var);
    CnfText text(c.text);
    read_cnf(text);
    EXPECT_EQ(config_vars[1].value, c.path_value);
    EXPECT_EQ(config_vars[1].level, c.path_level);
    EXPECT_EQ(config_vars[2].value, c.temp_value);
    EXPECT_EQ(config_vars[2].level, c.temp_level);
    EXPECT_EQ(config_vars[3].value, c.root_value);
    EXPECT_EQ(config_vars[3].level, c.root_level);
}

// 300 characters, more than the 255 a value keeps, so the "value cut to 255" case can see the cut.
const std::string long_value(300, 'v');

// A literal with its embedded NUL characters.
template <std::size_t N> std::string bytes(const char (&text)[N]) {
    // N - 1 drops only the closing NUL of the array, so the embedded NULs, which would end a const
    // char * conversion, stay in the string.
    return std::string(text, N - 1);
}

// A qualified line beats plain lines before and after it, and a later qualified line does not
// replace the first even when its case differs ("HalVora"). "13 letters" fails because the whole
// name must match, although its first 12 letters are the variable's. "9-character qualifier" fails
// because "halvarets" is longer than the program's name.
INSTANTIATE_TEST_SUITE_P(
    Lines, CnfLines,
    ::testing::Values(
        CnfCase{"plain", "vffonts=.;d:\\myfonts\\vf\n", ".;d:\\myfonts\\vf", 1, tmp_default, 0,
                root_default, 0},
        CnfCase{"qualified", "VFfonts.halvora=.;~fonts\\vf\\\\\n", ".;~fonts\\vf\\\\", 2,
                tmp_default, 0, root_default, 0},
        CnfCase{"another program", "VFfonts.halvine=x\n", "", 0, tmp_default, 0, root_default, 0},
        CnfCase{"space before =", "tempfonts = c:\\tmp\n", "", 0, tmp_default, 0, root_default, 0},
        CnfCase{"comment", "% TeXMF=c:\\texmf\n", "", 0, tmp_default, 0, root_default, 0},
        CnfCase{"root", "texmf=c:\\texmf\n", "", 0, tmp_default, 0, "c:\\texmf", 1},
        CnfCase{"first plain line counts", "texmf=a\ntexmf=b\n", "", 0, tmp_default, 0, "a", 1},
        CnfCase{"qualified overrides, first qualified counts",
                "texmf=a\ntexmf.halvora=b\ntexmf.HalVora=c\ntexmf=d\n", "", 0, tmp_default, 0, "b",
                2},
        CnfCase{"qualified before plain", "TEXMF.HALVORA=b\ntexmf=a\n", "", 0, tmp_default, 0, "b",
                2},
        CnfCase{"CR LF", "texmf=a\r\ntempfonts=b\r\n", "", 0, "b", 1, "a", 1},
        CnfCase{"CR alone, no final end", "texmf=a\rtempfonts=b", "", 0, "b", 1, "a", 1},
        CnfCase{"LF then CR is two ends", "texmf=a\n\rtempfonts=b\n", "", 0, "b", 1, "a", 1},
        CnfCase{"blank and comment lines",
                "\n\r\n# texmf=x\n  texmf=y\n\ttexmf=z\ntexmf=a\n\ntempfonts=b\n", "", 0, "b", 1,
                "a", 1},
        CnfCase{"Ctrl-Z ends the file", "texmf=a\n\x1atempfonts=b\n", "", 0, tmp_default, 0, "a",
                1},
        CnfCase{"Ctrl-Z inside a value",
                "texmf=ab\x1a"
                "cd\ntempfonts=b\n",
                "", 0, tmp_default, 0, "ab", 1},
        CnfCase{"13 letters", "abcdefghijklm=x\n", "", 0, tmp_default, 0, root_default, 0,
                "Halvora", "Abcdefghijkl"},
        CnfCase{"12 letters", "abcdefghijkl=x\n", "x", 1, tmp_default, 0, root_default, 0,
                "Halvora", "Abcdefghijkl"},
        CnfCase{"9-character qualifier", "texmf.halvarets=x\ntexmf.halvaret=y\n", "", 0,
                tmp_default, 0, "y", 2, "Halvaret", "TFMfonts"},
        CnfCase{"digits in the qualifier, not in the name", "tex2mf=y\ntexmf.prog2=x\n", "", 0,
                tmp_default, 0, "x", 2, "prog2"},
        CnfCase{"second dot", "texmf.halvora.x=y\n", "", 0, tmp_default, 0, root_default, 0},
        CnfCase{"other characters in the name", "texmf_x=1\n#texmf=2\ntex%mf=3\n_texmf=4\n", "", 0,
                tmp_default, 0, root_default, 0},
        CnfCase{"no = before the line end", "texmf\ntempfonts=b", "", 0, "b", 1, root_default, 0},
        CnfCase{"empty name or qualifier", "=x\n.halvora=x\ntexmf.=x\n", "", 0, tmp_default, 0,
                root_default, 0},
        CnfCase{"empty value", "texmf=\n", "", 0, tmp_default, 0, "", 1},
        CnfCase{"value as written", "tempfonts= A\tB \nvffonts=a=b;c\n", "a=b;c", 1, " A\tB ", 1,
                root_default, 0},
        CnfCase{"value cut to 255", "texmf=" + long_value + "\ntempfonts=b", "", 0, "b", 1,
                long_value.substr(0, 255), 1},
        CnfCase{"binary bytes", bytes("tex\0mf=x\n\x80\xff=y\ntempfonts=\x01\xfe\0z\n"), "", 0,
                std::string("\x01\xfe\0z", 4), 1, root_default, 0},
        CnfCase{"another variable's name", "tfmfonts=x\ntemp=y\n", "", 0, tmp_default, 0,
                root_default, 0},
        CnfCase{"empty text", "", "", 0, tmp_default, 0, root_default, 0}));

// parse_cnf_line consumes exactly one line per call together with its end, where "\r\n" counts as
// one end, and stops before the next line.
TEST(CnfLines, EachLineIsConsumedWithItsEndOnly) {
    prepare_vars("Halvora", "VFfonts");
    CnfText text(std::string_view("texmf=a\r\n\r\ntempfonts=b"));
    parse_cnf_line(text);
    EXPECT_EQ(config_vars[3].value, "a");
    EXPECT_EQ(text.peek(), '\r'); // the blank line is still there
    parse_cnf_line(text);
    EXPECT_EQ(text.peek(), 't');
    // The last line has no end; the call still sets tempfonts and leaves the text at its end.
    parse_cnf_line(text);
    EXPECT_TRUE(text.at_end());
    EXPECT_EQ(config_vars[2].value, "b");
}

// ---- The whole start-up: texmf.cnf found on disk, the environment, the prefixes.

// A temporary tree whose program lives in <root>/tex/bin/sub, so the default font root
// is <root>/tex and the directory above the program's is <root>/tex/bin.
struct StartupTree {
    TempDir dir;
    HostSetup setup;
    // Only the directories are created, not the program file; its path reaches the start-up solely
    // as own_path.
    StartupTree(const char *program = "Halvora") {
        fs::create_directories(dir.path() / "tex/bin/sub");
        setup.own_path = (dir.path() / "tex/bin/sub" / program).string();
    }
    fs::path root() const { return dir.path(); }
    // Expectations can be written as "@\..." paths; text without "@" comes back unchanged.
    std::string at(const std::string &text) const { return at_root(text, root()); }
};

// With no texmf.cnf and an empty environment, program_name is taken from own_path's last
// component, and the font root is the directory above the program's parent, "@\tex\".
TEST(Startup, WithoutConfigurationUsesTheDefaults) {
    StartupTree tree;
    // ASSERT rather than EXPECT, because every later check reads the state this run leaves behind.
    ASSERT_EQ(run_startup(tree.setup), 0);
    EXPECT_EQ(host_take_output(), "");
    EXPECT_EQ(search->program_name, "Halvora");
    EXPECT_EQ(search->program_parent_dir, tree.at("@\\tex\\bin\\"));
    EXPECT_EQ(search->texmf_root, tree.at("@\\tex\\"));
    // The temporary default gains a closing separator: "c:\tmpfonts" becomes "c:\tmpfonts\".
    EXPECT_EQ(search->temp_font_dir, "c:\\tmpfonts\\");
    // The variables live through start-up only.
    for (int v = 1; v <= 3; ++v)
        EXPECT_TRUE(config_vars[v].value.empty());
}

// One start-up case: the texmf.cnf text written to the tree's root, which CnfLocation shows is
// read as the current directory's file, the environment, and both resulting prefixes with "@"
// standing for the root.
struct PrecedenceCase {
    const char *label;
    std::string cnf;
    std::map<std::string, std::string> env;
    std::string texmf_root;
    std::string temp_font_dir;
};

void PrintTo(const PrecedenceCase &c, std::ostream *os) {
    *os << c.label;
}

class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, QualifiedEnvironmentThenEnvironmentThenFileThenDefault) {
    const PrecedenceCase &c = GetParam();
    StartupTree tree;
    // The file is written even when the text is empty, so "empty file" tests a present but empty
    // texmf.cnf.
    write_text(tree.root() / "texmf.cnf", c.cnf);
    tree.setup.env = c.env;
    ASSERT_EQ(run_startup(tree.setup), 0);
    EXPECT_EQ(search->texmf_root, tree.at(c.texmf_root));
    EXPECT_EQ(search->temp_font_dir, tree.at(c.temp_font_dir));
}

// Two plain texmf lines check that the first one counts: "c:\one" is kept and "c:\two" is ignored.
const std::string cnf_lines = "texmf=c:\\one\ntexmf=c:\\two\ntempfonts=c:\\t1\n";
// The qualified lines come after the plain ones, showing that they win whatever their position in
// the file.
const std::string cnf_qualified = cnf_lines + "texmf.halvora=c:\\q\ntempfonts.halvora=c:\\tq\n";

// In "temporary directory inside the font root", "~tmp" expands with "c:\tex\" to "c:\tex\tmp\"
// although texmf comes later in the file, so "~" is expanded only once both values are settled. In
// "font root cut to 67", "c:\" plus 80 letters keeps 63 letters and a separator: 3 + 63 + 1 = 67.
// In the last case, "c:\tex\" (7) + 59 + 1 = 67.
INSTANTIATE_TEST_SUITE_P(
    Sources, Precedence,
    ::testing::Values(
        PrecedenceCase{"empty file", "", {}, "@\\tex\\", "c:\\tmpfonts\\"},
        PrecedenceCase{"plain lines", cnf_lines, {}, "c:\\one\\", "c:\\t1\\"},
        PrecedenceCase{"qualified lines", cnf_qualified, {}, "c:\\q\\", "c:\\tq\\"},
        PrecedenceCase{"qualified for another program",
                       "texmf.halvine=c:\\other\ntexmf=c:\\one\n",
                       {},
                       "c:\\one\\",
                       "c:\\tmpfonts\\"},
        PrecedenceCase{"environment",
                       cnf_qualified,
                       {{"TEXMF", "c:\\env"}, {"TEMPFONTS", "c:\\tenv"}},
                       "c:\\env\\",
                       "c:\\tenv\\"},
        PrecedenceCase{"qualified environment",
                       cnf_qualified,
                       {{"TEXMF", "c:\\env"},
                        {"TEXMF.HALVORA", "c:\\qenv"},
                        {"TEMPFONTS.HALVORA", "c:\\tqenv"}},
                       "c:\\qenv\\",
                       "c:\\tqenv\\"},
        PrecedenceCase{"environment for another program",
                       "",
                       {{"TEXMF.HALVINE", "c:\\other"}},
                       "@\\tex\\",
                       "c:\\tmpfonts\\"},
        PrecedenceCase{"empty environment values count as unset",
                       cnf_lines,
                       {{"TEXMF", ""},
                        {"TEXMF.HALVORA", ""},
                        {"TEMPFONTS", "c:\\e"},
                        {"TEMPFONTS.HALVORA", ""}},
                       "c:\\one\\",
                       "c:\\e\\"},
        PrecedenceCase{"temporary directory inside the font root",
                       "tempfonts=~tmp\ntexmf=c:\\tex\n",
                       {},
                       "c:\\tex\\",
                       "c:\\tex\\tmp\\"},
        PrecedenceCase{"font root from the environment under a ~ temporary directory",
                       "texmf=c:\\tex\n",
                       {{"TEMPFONTS", "~t"}, {"TEXMF", "d:\\r\\"}},
                       "d:\\r\\",
                       "d:\\r\\t\\"},
        PrecedenceCase{"a leading % is not expanded", "tempfonts=%t\n", {}, "@\\tex\\", "%t\\"},
        PrecedenceCase{"empty font root", "texmf=\n", {}, "\\", "c:\\tmpfonts\\"},
        PrecedenceCase{
            "host separators are kept", "texmf=/usr/tex/\n", {}, "/usr/tex/", "c:\\tmpfonts\\"},
        PrecedenceCase{"font root cut to 67",
                       "texmf=c:\\" + std::string(80, 'r') + "\n",
                       {},
                       "c:\\" + std::string(63, 'r') + "\\",
                       "c:\\tmpfonts\\"},
        PrecedenceCase{"temporary directory cut to 67 after the ~ is expanded",
                       "texmf=c:\\tex\ntempfonts=~" + std::string(80, 't') + "\n",
                       {},
                       "c:\\tex\\",
                       "c:\\tex\\" + std::string(59, 't') + "\\"}));

// The qualifier is compared with the name taken from own_path, "Halvaret", with case folded, so
// both "texmf.HALVARET" and "TEMPFONTS.HALVARET" apply and the "halvora" entries are ignored.
TEST(Startup, QualifiersCompareWithTheProgramsOwnName) {
    StartupTree tree("Halvaret");
    write_text(tree.root() / "texmf.cnf", "texmf.halvora=c:\\a\ntexmf.HALVARET=c:\\b\n");
    tree.setup.env = {{"TEMPFONTS.HALVORA", "c:\\x"}, {"TEMPFONTS.HALVARET", "c:\\y"}};
    // A different path variable and default path, so this start-up runs with arguments other than
    // the fixture's defaults.
    ASSERT_EQ(run_startup(tree.setup, {"TFMfonts", ".;~fonts\\tfm\\*\\*;%tfm\\*\\*"}), 0);
    EXPECT_EQ(search->program_name, "Halvaret");
    EXPECT_EQ(search->texmf_root, "c:\\b\\");
    EXPECT_EQ(search->temp_font_dir, "c:\\y\\");
}

// Which of the three places holds a texmf.cnf, and what TEXMFCNF is set to.
struct CnfPlace {
    const char *label;
    const char *texmfcnf; // with "@" for the temporary root; empty: unset
    bool in_cwd, in_named, in_parent;
    const char *expected_root;
};

void PrintTo(const CnfPlace &c, std::ostream *os) {
    *os << c.label;
}

class CnfLocation : public ::testing::TestWithParam<CnfPlace> {};

// Each place holds a texmf.cnf naming a different font root, so the root tells which
// file was read.
TEST_P(CnfLocation, NamedDirectoryElseCurrentThenAboveTheProgram) {
    const CnfPlace &c = GetParam();
    StartupTree tree;
    fs::create_directories(tree.root() / "cnf");
    if (c.in_cwd) write_text(tree.root() / "texmf.cnf", "texmf=c:\\cwd\n");
    if (c.in_named) write_text(tree.root() / "cnf/texmf.cnf", "texmf=c:\\named\n");
    if (c.in_parent) write_text(tree.root() / "tex/bin/texmf.cnf", "texmf=c:\\parent\n");
    // An empty texmfcnf leaves TEXMFCNF out of the environment entirely rather than setting it to
    // "".
    if (*c.texmfcnf) tree.setup.env["TEXMFCNF"] = tree.at(c.texmfcnf);
    ASSERT_EQ(run_startup(tree.setup), 0);
    EXPECT_EQ(search->texmf_root, tree.at(c.expected_root));
}

// With TEXMFCNF unset, the current directory's file comes before the program's parent directory.
// With it set, the named directory wins with or without a closing separator. If the named
// directory lacks the file, the search falls to the parent and skips the current directory, as
// in_cwd is true yet "c:\parent\" results.
INSTANTIATE_TEST_SUITE_P(
    Places, CnfLocation,
    ::testing::Values(
        CnfPlace{"unset: current directory", "", true, true, true, "c:\\cwd\\"},
        CnfPlace{"unset: above the program", "", false, true, true, "c:\\parent\\"},
        CnfPlace{"nowhere", "", false, true, false, "@\\tex\\"},
        CnfPlace{"named without closing separator", "@\\cnf", true, true, true, "c:\\named\\"},
        CnfPlace{"named with closing separator", "@\\cnf\\", true, true, true, "c:\\named\\"},
        CnfPlace{"named directory without the file", "@\\cnf", true, false, true, "c:\\parent\\"},
        CnfPlace{"named directory missing, none above", "@\\none", true, false, false,
                 "@\\tex\\"}));

// TEXMFCNF here holds the host's own path form, not the "c:\" design form the parameterised cases
// use.
TEST(Startup, TexmfCnfNamedByAHostPathIsFound) {
    StartupTree tree;
    fs::create_directories(tree.root() / "cnf");
    write_text(tree.root() / "cnf/texmf.cnf", "texmf=c:\\named\n");
    tree.setup.env["TEXMFCNF"] = (tree.root() / "cnf").string();
    ASSERT_EQ(run_startup(tree.setup), 0);
    EXPECT_EQ(search->texmf_root, "c:\\named\\");
}

// A directory named texmf.cnf in the current directory is passed over, and the parent's file is
// read instead.
TEST(Startup, ADirectoryCalledTexmfCnfIsNoFile) {
    StartupTree tree;
    fs::create_directories(tree.root() / "texmf.cnf");
    write_text(tree.root() / "tex/bin/texmf.cnf", "texmf=c:\\parent\n");
    ASSERT_EQ(run_startup(tree.setup), 0);
    EXPECT_EQ(search->texmf_root, "c:\\parent\\");
}

// Files larger than the read buffer, lines without ends and binary bytes.
TEST(Startup, AwkwardTexmfCnfFilesAreReadWithoutHarm) {
    struct FileCase {
        std::string text;
        std::string root;
    };
    std::string noise;
    for (int i = 0; i < 3000; ++i) {
        // Byte 26 (Ctrl-Z) is replaced by 0, since the "Ctrl-Z ends the file" case shows that it
        // stops reading and would hide the later texmf line.
        int byte = (i * 7919) % 256;
        noise.push_back(static_cast<char>(byte == 26 ? 0 : byte));
    }
    // The 100000-letter value is cut to 255 when read, then to 66 letters plus a separator as the
    // root. The line of "z" has no "=", so the default root stays. The last file ends without a
    // line end and still counts.
    const FileCase cases[] = {
        // A setting after a comment line that fills the buffer, and a value across its end.
        {"%" + std::string(5000, 'c') + "\ntexmf=c:\\after\n", "c:\\after\\"},
        {std::string(4090, '\n') + "texmf=c:\\" + std::string(30, 'x') + "\n",
         "c:\\" + std::string(30, 'x') + "\\"},
        // One line of 100000 characters and no line end.
        {"texmf=" + std::string(100000, 'y'), std::string(66, 'y') + "\\"},
        {std::string(100000, 'z'), "@\\tex\\"},
        // Binary noise, then a line that still counts.
        {noise + "\ntexmf=c:\\later\r\n", "c:\\later\\"},
        {"texmf=c:\\last", "c:\\last\\"},
    };
    // Each case gets a fresh tree and a fresh run, so a root set by one file cannot carry over to
    // the next.
    for (const FileCase &c : cases) {
        StartupTree tree;
        write_text(tree.root() / "texmf.cnf", c.text);
        ASSERT_EQ(run_startup(tree.setup), 0);
        EXPECT_EQ(search->texmf_root, tree.at(c.root));
    }
}

// ---- The prefixes.

struct PrefixCase {
    std::string in, out;
};

// Only a leading "%" or "~" is replaced, by the temporary directory or the font root, and only
// once ("%%x" keeps its second "%"). The root already ends in a separator, so "~\fonts" gets two.
// Results stop at 79 characters: 9 for "c:\texmf\" plus 70 letters, or 79 plain letters.
TEST(ExpandPrefix, FontRootAndTemporaryDirectory) {
    fresh_config();
    search->texmf_root = "c:\\texmf\\";
    search->temp_font_dir = "c:\\tmpfonts\\";
    const PrefixCase cases[] = {
        {"%vf\\cmr10.vf", "c:\\tmpfonts\\vf\\cmr10.vf"},
        {"cmr10.vf", "cmr10.vf"},
        {"", ""},
        {"~fonts", "c:\\texmf\\fonts"},
        {"~\\fonts", "c:\\texmf\\\\fonts"},
        {"%", "c:\\tmpfonts\\"},
        {"%%x", "c:\\tmpfonts\\%x"},
        {"x~y", "x~y"},
        {".\\~y", ".\\~y"},
        {"~" + std::string(100, 'a'), "c:\\texmf\\" + std::string(70, 'a')},
        {std::string(100, 'b'), std::string(79, 'b')},
    };
    for (const PrefixCase &c : cases)
        EXPECT_EQ(expand_prefix(c.in), c.out) << c.in;
}

// A separator is added unless the last character already is one, and "/" counts as one. Longer
// text is first cut to 66 characters, so the result never exceeds 67; "" becomes "\" and "c:"
// becomes "c:\".
TEST(AddBackslash, EndsInASeparatorWithin67) {
    const PrefixCase cases[] = {
        {"", "\\"},
        {"c:\\x", "c:\\x\\"},
        {"c:\\x\\", "c:\\x\\"},
        {"/usr/x/", "/usr/x/"},
        {"c:", "c:\\"},
        {std::string(66, 'a'), std::string(66, 'a') + "\\"},
        {std::string(67, 'a'), std::string(66, 'a') + "\\"},
        {std::string(66, 'a') + "\\", std::string(66, 'a') + "\\"},
    };
    for (const PrefixCase &c : cases) {
        std::string s = c.in;
        add_backslash(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// A name given in any case finds the capitalised variable ("VFfonts" finds VFFONTS). A value that
// is set but empty falls back to the default, just as a missing one does.
TEST(GetenvDefault, SetValueElseDefault) {
    HostSetup setup;
    setup.env = {{"VFFONTS", "a;b"}, {"EMPTY", ""}};
    // Installs the setup's environment for direct calls, without a full start-up run.
    host_use_memory(setup);
    EXPECT_EQ(getenv_default("VFfonts", "d"), "a;b");
    EXPECT_EQ(getenv_default("empty", "d"), "d");
    EXPECT_EQ(getenv_default("missing", ""), "");
}

} // namespace
