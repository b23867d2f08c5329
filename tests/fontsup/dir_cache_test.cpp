// The directory cache built from real directory trees, the lookup through it, and the
// host's directory services under them.
#include "design_path.h"
#include "dir_cache.h"
#include "start_up.h"

#include "front_end.h"
#include "host.h"
#include "search_config.h"
#include "startup_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace startup_fixture;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_text;

// ---- Host services.

struct PathCase {
    std::string in, out; // "@" in `out` stands for the current directory
};

TEST(HostFullPath, AbsoluteInTheDesignFormWithoutTouchingTheDisk) {
    TempDir cwd;
    // The cases show textual resolution without any disk check. A host-absolute path gains c: and
    // backslashes. A relative path or a drive without a backslash joins the current directory.
    // Surplus ".." stops at the root, so "c:\a\b\..\..\..\..\x\" gives "c:\x\". Wildcards, doubled
    // separators and letter case pass through unchanged.
    const PathCase cases[] = {
        {"/home/ann/fonts/", "c:\\home\\ann\\fonts\\"},
        {"fonts", "@\\fonts"},
        {"", "@"},
        {".", "@"},
        {".\\", "@\\"},
        {"./", "@\\"},
        {"c:out", "@\\out"},
        {"c:\\a\\.\\b\\..\\c", "c:\\a\\c"},
        {"c:\\a\\.", "c:\\a"},
        {"c:\\a\\..\\", "c:\\"},
        {"\\..\\..\\a", "c:\\a"},
        {"/", "c:\\"},
        {"d:\\x\\\\y\\*\\?x?", "d:\\x\\\\y\\*\\?x?"},
        {"D:\\MiXed\\Case", "D:\\MiXed\\Case"},
        {"a\\\\", "@\\a\\\\"},
        {".\\\\", "@\\\\"},
        {"c:\\a\\b\\..\\..\\..\\..\\x\\", "c:\\x\\"},
        {"missing/dir/../file", "@\\missing\\file"},
    };
    for (const PathCase &c : cases)
        EXPECT_EQ(full_design_path(host_current_dir(), c.in), at_root(c.out, cwd.path())) << c.in;
}

TEST(HostListDirs, DirectoriesMatchingThePatternInByteOrder) {
    TempDir dir;
    // Mixed case, a hidden name, brackets and prefixes of one another test byte order and
    // matching. The plain files and the links next to these directories test what counts as a
    // directory.
    make_dirs(dir.path(), {"b", "a", "B", ".hid", "[x]", "ab", "abc", "sub/deep"});
    write_text(dir.path() / "f", "");
    write_text(dir.path() / "af", "");
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "l");
    fs::create_symlink(dir.path() / "f", dir.path() / "lf");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "broken");
    struct ListCase {
        std::string pattern;
        std::vector<std::string> names;
    };
    // Only directories match, and a link to one, l, counts while lf and broken do not. Matching is
    // case-sensitive, "[" and "]" are literal, and * and ? are wildcards, so "?" also takes ".".
    // The results come in byte order, uppercase and dot names first. A missing parent or an empty
    // last component gives nothing.
    const ListCase cases[] = {
        {"@\\*", {".", "..", ".hid", "B", "[x]", "a", "ab", "abc", "b", "l", "sub"}},
        {"@\\?", {".", "B", "a", "b", "l"}},
        {"@\\a*", {"a", "ab", "abc"}},
        {"@\\a?", {"ab"}},
        {"@\\*b*", {"ab", "abc", "b", "sub"}},
        {"@\\[x]", {"[x]"}},
        {"@\\[x*", {"[x]"}},
        {"@\\a", {"a"}},
        {"@\\A", {}},
        {"@\\f", {}},
        {"@\\lf", {}},
        {"@\\broken", {}},
        {"@\\l", {"l"}},
        {"@\\missing", {}},
        {"@\\missing\\*", {}},
        {"@\\sub\\*", {".", "..", "deep"}},
        {"@/sub/d*", {"deep"}},
        {"@\\", {}},
    };
    for (const ListCase &c : cases)
        EXPECT_EQ(host_list_dirs(at_root(c.pattern, dir.path())), c.names) << c.pattern;
}

TEST(HostFileExists, RegularVisibleFilesOnly) {
    TempDir dir;
    make_dirs(dir.path(), {"d"});
    write_text(dir.path() / "f.vf", "x");
    write_text(dir.path() / ".hidden", "x");
    fs::create_symlink(dir.path() / "f.vf", dir.path() / "link.vf");
    std::string root = design(dir.path());
    // A regular file or a link to one counts, by an absolute or a relative name. Directories, dot
    // names, wildcards, missing names and the empty name give false.
    EXPECT_TRUE(host_file_exists(root + "\\f.vf"));
    EXPECT_TRUE(host_file_exists("f.vf"));
    EXPECT_TRUE(host_file_exists(root + "\\link.vf"));
    EXPECT_FALSE(host_file_exists(root + "\\d"));
    EXPECT_FALSE(host_file_exists(root + "\\.hidden"));
    EXPECT_FALSE(host_file_exists(root + "\\f.v?"));
    EXPECT_FALSE(host_file_exists(root + "\\*"));
    EXPECT_FALSE(host_file_exists(root + "\\none.vf"));
    EXPECT_FALSE(host_file_exists(""));
}

// ---- split_path_list.

struct SplitCase {
    const char *label;
    // These are the three links of the chain in order of precedence: environment, texmf.cnf value
    // and built-in default.
    std::string env, cnf, def;
    std::vector<std::string> elements;
};

// gtest calls this to name each parameter in its output, so failures show the label.
void PrintTo(const SplitCase &c, std::ostream *os) {
    *os << c.label;
}

class SplitPathList : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathList, EmptyPiecesBringInTheNextValue) {
    const SplitCase &c = GetParam();
    const PrefixRoots roots{"c:\\texmf\\", "c:\\tmpfonts\\"};
    const std::string chain[3] = {c.env, c.cnf, c.def};
    std::vector<std::string> elements;
    // Starting at link 0, an empty piece of one value is replaced by the next link's value. "~"
    // and "%" expand to the first and second PrefixRoots.
    split_path_list(chain, 0, roots, elements);
    EXPECT_EQ(elements, c.elements);
}

// Traces of these cases: ";a" with "c;" and "d" lets the empty piece bring in "c;", whose trailing
// empty piece brings in "d", giving c, d, a. "~x" expands to "c:\texmf\x", so the literal copy is
// dropped as a repeat. Elements are cut to 67 after expansion: "c:\texmf\" takes 9 characters,
// leaving 58 f's.
INSTANTIATE_TEST_SUITE_P(
    Values, SplitPathList,
    ::testing::Values(
        SplitCase{"environment only", "a;b", "c", "d", {"a", "b"}},
        SplitCase{"unset environment", "", "c;e", "d", {"c", "e"}},
        SplitCase{"nothing set", "", "", ".;~x\\*;%y", {".", "c:\\texmf\\x\\*", "c:\\tmpfonts\\y"}},
        SplitCase{"closing ; brings in the file's value", "a;", "c", "d", {"a", "c"}},
        SplitCase{"closing ; without a file value", "a;", "", "d", {"a", "d"}},
        SplitCase{"empty piece inside the file's value", "", "c;;e", "d", {"c", "d", "e"}},
        SplitCase{"two ; alone", ";;", "c", "d", {"c"}},
        SplitCase{"leading ;", ";a", "c;", "d", {"c", "d", "a"}},
        SplitCase{"empty piece of the last value adds nothing", "", "", "a;;b", {"a", "b"}},
        SplitCase{
            "repeats are dropped", "a;b;a;~x;c:\\texmf\\x", "", "", {"a", "b", "c:\\texmf\\x"}},
        SplitCase{"elements cut to 67",
                  std::string(70, 'e') + ";~" + std::string(70, 'f'),
                  "",
                  "",
                  {std::string(67, 'e'), "c:\\texmf\\" + std::string(58, 'f')}}));

TEST(SplitPathList, HundredsOfEmptyPiecesEnd) {
    const PrefixRoots roots{"c:\\texmf\\", ""};
    // With 255 semicolons in both the environment and the file, the expected a, b shows that
    // neither the empty pieces nor the values they bring in more than once add entries.
    const std::string chain[3] = {std::string(255, ';'), std::string(255, ';'), "a;b"};
    std::vector<std::string> elements;
    split_path_list(chain, 0, roots, elements);
    EXPECT_EQ(elements, (std::vector<std::string>{"a", "b"}));
}

// ---- The cache built from directory trees.

// A font tree in a temporary directory: the program lives in <root>/tex/bin/sub, so the
// font root is <root>/tex; the current directory is <root>/work.
struct FontTree {
    // The TempDir enters the folder, and the constructor then moves on into work. The TempDir's
    // destructor restores the directory from before the test.
    TempDir dir;
    HostSetup setup;
    FontTree() {
        make_dirs(root(), {"tex/bin/sub", "work"});
        setup.own_path = (root() / "tex/bin/sub/Halvora").string();
        fs::current_path(root() / "work");
    }
    fs::path root() const { return dir.path(); }
    std::vector<std::string> all(const std::vector<std::string> &texts) const {
        return at_root(texts, root());
    }
    std::string at(const std::string &text) const { return at_root(text, root()); }
    // Runs the start-up; the search path comes from VFFONTS when `path` is given.
    std::vector<std::string> start(const std::string &path = "", const std::string &cnf = "") {
        // VFFONTS is set only when a path is given, so other settings already in setup stay in
        // force.
        if (!path.empty()) setup.env["VFFONTS"] = at(path);
        // The file is written in work, the current directory, where the start-up looks for it.
        if (!cnf.empty()) write_text(root() / "work/texmf.cnf", at(cnf));
        int code = run_startup(setup);
        EXPECT_EQ(code, 0);
        // host_take_output also empties the captured output, so the next start-up begins with
        // none.
        EXPECT_EQ(host_take_output(), "");
        return cache_entries();
    }
};

// A default-path tree: directories two levels below fonts\vf of the font root and of the
// temporary font directory, with things around them that must not be taken.
void make_vf_tree(const fs::path &root) {
    // Only public\cm, public\ams, jknappen\ec, Zed\x and tmpf\vf\a\b lie exactly two levels down.
    // public\cm\deeper is three levels down, single is one, .hidden is hidden, and the two plain
    // files are not directories.
    make_dirs(root, {"tex/fonts/vf/public/cm/deeper", "tex/fonts/vf/public/ams",
                     "tex/fonts/vf/public/.hidden", "tex/fonts/vf/jknappen/ec",
                     "tex/fonts/vf/Zed/x", "tex/fonts/vf/single", "tmpf/vf/a/b"});
    write_text(root / "tex/fonts/vf/public/notadir", "");
    write_text(root / "tex/fonts/vf/file", "");
}

TEST(DirCache, DefaultPathWithAFakeFontRoot) {
    FontTree tree;
    make_vf_tree(tree.root());
    // TEMPFONTS points the temporary font directory at tmpf, so its vf\a\b is found.
    tree.setup.env["TEMPFONTS"] = tree.at("@\\tmpf");
    std::vector<std::string> entries = tree.start();
    // The empty first entry is the current directory. The others come in byte order, so Zed
    // precedes jknappen and public.
    EXPECT_EQ(entries,
              tree.all({"", "@\\tex\\fonts\\vf\\Zed\\x\\", "@\\tex\\fonts\\vf\\jknappen\\ec\\",
                        "@\\tex\\fonts\\vf\\public\\ams\\", "@\\tex\\fonts\\vf\\public\\cm\\",
                        "@\\tmpf\\vf\\a\\b\\"}));
    std::size_t used = 0;
    // Each entry takes its length plus one byte of the block; the empty entry takes 1.
    for (const std::string &e : entries)
        used += e.size() + 1;
    EXPECT_EQ(dir_cache->cache_bounds[0], 0);
    EXPECT_EQ(dir_cache->cache_bounds[1], used);
    // The block is the used size rounded up to a multiple of 16, so 100 used bytes give 112.
    EXPECT_EQ(dir_cache->block.size(), (used + 15) / 16 * 16);
}

TEST(DirCache, HalvaretDefaultPathLooksUnderTfm) {
    FontTree tree;
    make_dirs(tree.root(), {"tex/fonts/tfm/public/cm", "tex/fonts/vf/public/cm"});
    // With the variable name TFMfonts and its default, only the tfm tree two levels down is
    // cached; vf\public\cm is not.
    ASSERT_EQ(run_startup(tree.setup, {"TFMfonts", ".;~fonts\\tfm\\*\\*;%tfm\\*\\*"}), 0);
    EXPECT_EQ(cache_entries(), tree.all({"", "@\\tex\\fonts\\tfm\\public\\cm\\"}));
}

// A directory name that makes every path through it longer than 67 characters.
const std::string long_name(70, 'w');

struct WalkCase {
    const char *label;
    std::string path; // the VFFONTS value, "@" for the temporary root
    std::vector<std::string> entries;
    // The directory the run starts in, relative to the tree's root.
    std::string cwd = "work";
};

void PrintTo(const WalkCase &c, std::ostream *os) {
    *os << c.label;
}

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, StoresEachDirectoryOnceInFirstFoundOrder) {
    const WalkCase &c = GetParam();
    FontTree tree;
    make_vf_tree(tree.root());
    make_dirs(tree.root(), {"comp/twelve_chars/in", "comp/thirteenchars/in", "tex/fonts/cm"});
    fs::create_directories(tree.root() / "work" / long_name / "in");
    // Each case may start from another directory under the root than work.
    fs::current_path(tree.root() / c.cwd);
    EXPECT_EQ(tree.start(c.path), tree.all(c.entries));
}

const std::string vf = "@\\tex\\fonts\\vf\\";

// Reaching the current directory again is stored as the empty entry or not at all. A closing
// double separator walks to any depth, the walk's root included. A path whose name would exceed 67
// characters is dropped. Plain components must exist as visible directories of at most 12
// characters, although 13 still match through * or a double separator. Relative elements resolve
// against the current directory, and "..\comp\..\" collapses to a repeat.
INSTANTIATE_TEST_SUITE_P(
    Paths, Walk,
    ::testing::Values(
        WalkCase{"current directory reached again is stored once, as the empty entry",
                 ".;~fonts\\vf\\*\\*",
                 {"", vf + "Zed\\x\\", vf + "jknappen\\ec\\", vf + "public\\ams\\"},
                 "tex/fonts/vf/public/cm"},
        WalkCase{"current directory found first keeps its name",
                 "~fonts\\vf\\public\\*;.;./;.\\",
                 {vf + "public\\ams\\", vf + "public\\cm\\"},
                 "tex/fonts/vf/public/cm"},
        WalkCase{"any depth at the end",
                 "~fonts\\vf\\\\",
                 {vf, vf + "Zed\\", vf + "Zed\\x\\", vf + "jknappen\\", vf + "jknappen\\ec\\",
                  vf + "public\\", vf + "public\\ams\\", vf + "public\\cm\\",
                  vf + "public\\cm\\deeper\\", vf + "single\\"}},
        WalkCase{
            "any depth in the middle", "~\\\\cm", {"@\\tex\\fonts\\cm\\", vf + "public\\cm\\"}},
        WalkCase{"any depth from the current directory", ".\\\\", {"@\\work\\"}},
        WalkCase{"a current directory longer than 67 characters",
                 ".;.\\\\;..\\in",
                 {""},
                 "work/" + long_name + "/in"},
        WalkCase{"wildcards within components",
                 "~fonts\\vf\\p*\\?m;~fonts\\vf\\*\\*m*",
                 {vf + "public\\cm\\", vf + "public\\ams\\"}},
        WalkCase{"host separators", "@/tex/fonts/vf/jknappen/ec/", {vf + "jknappen\\ec\\"}},
        WalkCase{"plain components must exist",
                 "~fonts\\vf\\nothing;c:\\no\\such\\dir;%vf\\*;~fonts\\vf\\file;~"
                 "fonts\\vf\\public\\notadir",
                 {}},
        WalkCase{
            "hidden directories are never taken",
            "~fonts\\vf\\public\\.hidden;~fonts\\vf\\public\\.*;~fonts\\vf\\public\\.hidden\\\\",
            {}},
        WalkCase{"components of 12 characters, not 13",
                 "@\\comp\\twelve_chars;@\\comp\\thirteenchars;@\\comp\\thirteenchars\\\\;@"
                 "\\comp\\*\\in",
                 {"@\\comp\\twelve_chars\\", "@\\comp\\thirteenchars\\in\\",
                  "@\\comp\\twelve_chars\\in\\"}},
        WalkCase{"relative elements against the current directory",
                 "..\\tex\\fonts\\cm;..\\comp\\..\\tex\\fonts\\cm\\",
                 {"@\\tex\\fonts\\cm\\"}}));

TEST(DirCache, EnvironmentAndTexmfCnfValuesCombine) {
    struct ChainCase {
        const char *label;
        std::map<std::string, std::string> env;
        std::string cnf;
        std::vector<std::string> entries;
    };
    // A qualified VFFONTS.HALVORA in the environment beats both the plain variable and the file's
    // qualified line. In the file, the qualified line beats the plain one. The default brings in
    // "" and public\cm, and an empty environment value counts as unset.
    const ChainCase cases[] = {
        {"closing ; brings in the file's value",
         {{"VFFONTS", "@\\a;"}},
         "vffonts=@\\b\n",
         {"@\\a\\", "@\\b\\"}},
        {"closing ; without a file value brings in the default",
         {{"VFFONTS", "@\\a;"}},
         "",
         {"@\\a\\", "", "@\\tex\\fonts\\vf\\public\\cm\\"}},
        {"empty piece in the file's value",
         {},
         "vffonts=@\\b;;@\\a\n",
         {"@\\b\\", "", "@\\tex\\fonts\\vf\\public\\cm\\", "@\\a\\"}},
        {"qualified environment first",
         {{"VFFONTS", "@\\a"}, {"VFFONTS.HALVORA", "@\\b"}},
         "vffonts.halvora=@\\a\n",
         {"@\\b\\"}},
        {"qualified file line over plain", {}, "vffonts=@\\a\nvffonts.halvora=@\\b\n", {"@\\b\\"}},
        {"empty environment value is unset", {{"VFFONTS", ""}}, "vffonts=@\\a\n", {"@\\a\\"}},
        {"hundreds of pieces",
         {{"VFFONTS", std::string(255, ';')}},
         "vffonts=" + std::string(255, ';') + "\n",
         {"", "@\\tex\\fonts\\vf\\public\\cm\\"}},
    };
    for (const ChainCase &c : cases) {
        // A fresh tree per case, so neither the cache nor a texmf.cnf carries over between cases.
        FontTree tree;
        make_dirs(tree.root(), {"a", "b", "tex/fonts/vf/public/cm"});
        for (const auto &[name, value] : c.env)
            tree.setup.env[name] = tree.at(value);
        EXPECT_EQ(tree.start("", c.cnf), tree.all(c.entries)) << c.label;
    }
}

TEST(DirCache, DirectoriesOver67CharactersAreSkipped) {
    // One directory whose name with its closing separator takes exactly 67 characters,
    // one a character longer; each with a subdirectory that is longer still.
    for (const char *path : {"@\\lim\\*", "@\\lim\\\\"}) {
        FontTree tree;
        std::string lim = tree.at("@\\lim\\");
        // The test skips when fits would be shorter than two characters: lim.size() + 3 > 67 means
        // fits = 66 - lim.size() < 2.
        if (lim.size() + 3 > 67) GTEST_SKIP() << "temporary directory too long: " << lim;
        // lim + fits + "\" takes exactly 67 characters; a lim of 40 gives 26 f's, and 40 + 26 + 1
        // = 67. over is one character longer, 68.
        std::string fits(67 - lim.size() - 1, 'f'), over(67 - lim.size(), 'o');
        fs::create_directories(tree.root() / "lim" / fits / "below");
        fs::create_directories(tree.root() / "lim" / over / "x");
        std::vector<std::string> expected = {lim + fits + "\\"};
        // With a double separator, lim itself is an entry and comes first. "below" and "x" never
        // appear, because every path through them exceeds 67.
        if (std::string(path).ends_with("\\\\")) expected.insert(expected.begin(), lim);
        EXPECT_EQ(tree.start(path), expected) << path;
        EXPECT_EQ(expected.back().size(), 67u);
    }
}

TEST(DirCache, SymbolicLinkLoopsAreEnteredOnce) {
    FontTree tree;
    make_dirs(tree.root(), {"loop"});
    // The relative target "." makes self resolve to loop itself, so the walk stores loop once and
    // ends.
    fs::create_directory_symlink(".", tree.root() / "loop/self");
    EXPECT_EQ(tree.start("@\\loop\\\\"), tree.all({"@\\loop\\"}));
}

TEST(DirCache, UnreadableDirectoriesContributeNothing) {
    // The superuser ignores permission bits, so the directory could not be shut.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    FontTree tree;
    make_dirs(tree.root(), {"r/open/in", "r/shut/in"});
    fs::permissions(tree.root() / "r/shut", fs::perms::none);
    std::vector<std::string> entries = tree.start("@\\r\\*\\*");
    // Rights are restored right after the start-up so that TempDir can remove the tree.
    fs::permissions(tree.root() / "r/shut", fs::perms::owner_all);
    EXPECT_EQ(entries, tree.all({"@\\r\\open\\in\\"}));
}

// Creates directories under <root>/big whose entries take exactly `bytes` bytes of the
// cache when the search path is "@\big\*". False, with nothing made, where the temporary
// directory is too long for two entries to fit within the directory limit.
bool make_big_tree(const fs::path &root, std::size_t bytes) {
    std::size_t prefix = (design(root) + "\\big\\").size();
    // An entry is prefix + name + separator + one byte, so a name takes entry - prefix - 2.
    // min_entry allows the four-digit index name, and max_entry is the 67-character limit plus the
    // byte.
    const std::size_t min_entry = prefix + 4 + 2, max_entry = 67 + 1;
    if (min_entry * 2 > max_entry) return false;
    for (int index = 0; bytes > 0; ++index) {
        std::size_t entry = std::min(bytes, max_entry);
        // When the remainder would be too small for another entry, this one is shortened to leave
        // exactly min_entry. With 80 bytes and a prefix of 30, min is 36 and max 68; taking 68
        // would leave 12, so this entry takes 44 and leaves 36. The check against 2·min_entry
        // keeps a shortened entry at least min_entry.
        if (bytes - entry != 0 && bytes - entry < min_entry) entry = bytes - min_entry;
        std::string name = std::to_string(1000 + index);
        // 1000 + index keeps the names distinct and four digits long. resize pads them with x up
        // to the entry's length.
        name.resize(entry - prefix - 2, 'x');
        fs::create_directories(root / "big" / name);
        bytes -= entry;
    }
    return true;
}

TEST(DirCache, ExactlyTheBlockSizeFitsOneByteMoreStops) {
    FontTree tree;
    if (!make_big_tree(tree.root(), dir_cache_size))
        GTEST_SKIP() << "temporary directory too long: " << tree.root();
    std::vector<std::string> entries = tree.start("@\\big\\*");
    // More than 200 entries shows that the walk took many directories.
    EXPECT_GT(entries.size(), 200u);
    EXPECT_EQ(dir_cache->cache_bounds[1], dir_cache_size);
    EXPECT_EQ(dir_cache->block.size(), dir_cache_size);
    // The empty entry for the current directory takes the one byte more.
    tree.setup.env["VFFONTS"] = tree.at(".;@\\big\\*");
    // An overflow ends the start-up with code 4 and this single line.
    EXPECT_EQ(run_startup(tree.setup), 4);
    EXPECT_EQ(host_take_output(), "Directory cache size too small\n");
}

TEST(DirCache, EachStartupBeginsAFreshCache) {
    FontTree tree;
    make_dirs(tree.root(), {"a", "b"});
    EXPECT_EQ(tree.start("@\\a"), tree.all({"@\\a\\"}));
    // The second start-up in the same process gives only b, so nothing of the first cache remains.
    EXPECT_EQ(tree.start("@\\b"), tree.all({"@\\b\\"}));
}

// ---- locate_file.

struct NameCase {
    std::string name, result;
};

TEST(LocateFile, OutputNamesTouchNoDisk) {
    ProgramRun run;
    // The prefix roots are set directly, with no start-up run.
    dir_cache->roots = {"c:\\texmf\\", "c:\\tmpfonts\\"};
    // A base name over eight characters keeps its first five and last three, so verylongfontname
    // becomes veryl + ame. The part after the first dot keeps at most three characters, so
    // "extension" becomes "ext" while "x.y" stays. Directories are left alone, and "~" and "%"
    // expand.
    const NameCase cases[] = {
        {"d:\\out\\verylongfontname.gf", "d:\\out\\verylame.gf"},
        {"abcdefgh.gf", "abcdefgh.gf"},
        {"abcdefghi.gf", "abcdeghi.gf"},
        {"verylongname", "verylame"},
        {"%vf\\cmr10.vf", "c:\\tmpfonts\\vf\\cmr10.vf"},
        {"~fonts\\abcdefghij.tfm", "c:\\texmf\\fonts\\abcdehij.tfm"},
        {"out/verylongfontname.gf", "out/verylame.gf"},
        {"d:verylongfontname.gf", "d:verylame.gf"},
        {"dir.d\\verylongname.x.y", "dir.d\\verylame.x.y"},
        {"cmr10.vf", "cmr10.vf"},
        {"x.extension", "x.ext"},
        {"", ""},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(output_file_name(c.name), c.result) << c.name;
    }
}

TEST(LocateFile, SearchesTheCacheInOrderOrOnlyTheGivenDirectory) {
    FontTree tree;
    make_dirs(tree.root(),
              {"tex/fonts/vf/public/cm", "tex/fonts/vf/public/dd", "work/sub", "work/dirname.vf"});
    ASSERT_EQ(tree.start(".;~fonts\\vf\\*\\*"),
              tree.all({"", vf + "public\\cm\\", vf + "public\\dd\\"}));
    const fs::path cm = tree.root() / "tex/fonts/vf/public/cm";
    const fs::path dd = tree.root() / "tex/fonts/vf/public/dd";
    const fs::path work = tree.root() / "work";
    struct LookupCase {
        const char *label;
        std::vector<fs::path> files;
        std::string name, result;
    };
    // "?" is the not-found result. For a long name, both the eight-character form (abcdefgh) and
    // the 5+3 form (abcdehij) are tried in each directory, in cache order. Within one directory
    // the 5+3 form wins. A directory named like the file is passed over. A name with a directory
    // part is looked for only there.
    const LookupCase cases[] = {
        {"current directory first", {work / "cmr10.vf", cm / "cmr10.vf"}, "cmr10.vf", "cmr10.vf"},
        {"cached directory",
         {cm / "cmr10.vf", dd / "cmr10.vf"},
         "cmr10.vf",
         vf + "public\\cm\\cmr10.vf"},
        {"not found", {work / "sub/cmr10.vf"}, "cmr10.vf", "?"},
        {"directories are no files",
         {dd / "dirname.vf"},
         "dirname.vf",
         vf + "public\\dd\\dirname.vf"},
        {"wildcards find nothing", {work / "cmr10.vf"}, "cmr*.vf", "?"},
        {"long name: directory order before candidate order",
         {cm / "abcdefgh.vf", dd / "abcdehij.vf"},
         "abcdefghij.vf",
         vf + "public\\cm\\abcdefgh.vf"},
        {"long name: short form first",
         {cm / "abcdefgh.vf", cm / "abcdehij.vf"},
         "abcdefghij.vf",
         vf + "public\\cm\\abcdehij.vf"},
        {"directory part: only there",
         {work / "sub/cmr10.vf", work / "cmr10.vf"},
         "sub\\cmr10.vf",
         "sub\\cmr10.vf"},
        {"directory part: not in the cache", {cm / "cmr10.vf"}, "sub\\cmr10.vf", "?"},
        {"directory part: long name",
         {work / "sub/abcdefgh.vf"},
         "sub\\abcdefghij.vf",
         "sub\\abcdefgh.vf"},
        {"prefix gives the directory",
         {cm / "cmr10.vf"},
         "~fonts\\vf\\public\\cm\\cmr10.vf",
         vf + "public\\cm\\cmr10.vf"},
    };
    for (const LookupCase &c : cases) {
        for (const fs::path &f : c.files)
            write_text(f, "");
        // Names and results both pass through tree.at. A result without "@", such as "cmr10.vf",
        // stays relative.
        EXPECT_EQ(locate_file(tree.at(c.name)), tree.at(c.result)) << c.label;
        // The files are removed again so that no case sees another's files.
        for (const fs::path &f : c.files)
            fs::remove(f);
    }
}

// ---- The start-up in the running program.

#ifdef HALVARET_EXE
TEST(HalvaretStartup, CacheOverflowStopsBeforeTheBanner) {
    FontTree tree;
    if (!make_big_tree(tree.root(), dir_cache_size))
        GTEST_SKIP() << "temporary directory too long: " << tree.root();
    const std::string work = (tree.root() / "work").string();
    // Without ".", the cache is filled exactly and the program gets as far as its banner.
    auto fits = run_process(HALVARET_EXE, {}, "", work, {"TFMFONTS=" + tree.at("@\\big\\*")});
    EXPECT_EQ(fits.exit_code, 0);
    EXPECT_EQ(fits.output.rfind("This is Halvaret", 0), 0u) << fits.output;
    // Through the plain variable and through the qualified one that overrides it, the current
    // directory's one-byte entry overflows the block.
    const std::vector<std::vector<std::string>> overflowing = {
        {"TFMFONTS=" + tree.at(".;@\\big\\*")},
        {"TFMFONTS=" + tree.at("@\\none"), "TFMFONTS.HALVARET=" + tree.at(".;@\\big\\*")},
    };
    for (const auto &env : overflowing) {
        auto run = run_process(HALVARET_EXE, {}, "", work, env);
        EXPECT_EQ(run.exit_code, 4);
        // The message goes to standard output, before the banner, with nothing on standard error.
        EXPECT_EQ(run.output, "Directory cache size too small\n");
        EXPECT_EQ(run.errors, "");
    }
    // The same overflow comes from the texmf.cnf line in the working directory, with no extra
    // environment entries.
    write_text(tree.root() / "work/texmf.cnf", tree.at("tfmfonts=.;@\\big\\*\n"));
    auto from_cnf = run_process(HALVARET_EXE, {}, "", work, {});
    EXPECT_EQ(from_cnf.exit_code, 4);
    EXPECT_EQ(from_cnf.output, "Directory cache size too small\n");
}
#endif

} // namespace
