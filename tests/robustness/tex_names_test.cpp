// The names that TeX users type, run through the three programs as processes: a font name
// with a dot, an output path without its separator, the names METAFONT and gftopk give
// (ecrm1000.72gf), long base names, long directories. A refusal prints its one line, ends
// with exit code 4 and leaves the directory as it was, every byte and every name; a run
// that goes well writes exactly the files named and changes no other.
#include "test_support.h"
#include "tfm_builder.h"
#include "vf_builder.h"
#include "vf_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

#ifdef HALVORA_EXE
// The program paths come from build definitions; the case table holds pointers to these strings,
// so they must stay at namespace scope for the life of the tests.
const std::string halvora = HALVORA_EXE;
#else
// Left empty when HALVORA_EXE is not defined; a case with this program skips on the empty path,
// and so does BitmapExtensionsChangeOnlyTheNames.
const std::string halvora;
#endif
#ifdef HALVINE_EXE
const std::string halvine = HALVINE_EXE;
#else
const std::string halvine;
#endif
// HALVARET_EXE is used with no fallback, so Halvaret cases and the shell case, which runs
// Halvaret, never skip.
const std::string halvaret = HALVARET_EXE;

// ecrm1000 from METAFONT at 72 dpi under the names METAFONT and gftopk give it:
// ecrm1000.tfm, ecrm1000.72gf and ecrm1000.72pk, with the split map ecrm1000.vf that
// Halvaret writes for the pieces ecrml and ecrmh. Made once for the whole file.
const fs::path &font_dir() {
    // A function-local static, so the METAFONT, gftopk and Halvaret runs happen on the first call
    // only and the directory lasts until the program exits; every case copies from it.
    static const std::unique_ptr<TempDir> fonts = [] {
        auto dir = std::make_unique<TempDir>(false);
        const std::string d = dir->str();
        // The exit codes of these three runs are not checked here; a missing fixture shows up in
        // lay_out's assertion instead.
        run_process("mf", {"\\mode=localfont; mag:=72/600; nonstopmode; input ecrm1000"}, "", d);
        run_process("gftopk", {"ecrm1000.72gf", "ecrm1000.72pk"}, "", d);
        // Halvaret writes ecrm1000.vf together with the piece metrics ecrml.tfm and ecrmh.tfm;
        // only the split map is kept.
        run_process(HALVARET_EXE, {"ecrm1000", "ecrml", "ecrmh"}, "", d);
        // The error_code overload keeps remove from throwing when a file is already absent.
        std::error_code ec;
        // Removing the pieces and the log leaves exactly the four fixtures that lay_out copies, so
        // no case starts with earlier pieces unless its prepare writes them.
        for (const char *name : {"ecrml.tfm", "ecrmh.tfm", "ecrm1000.log"})
            fs::remove(dir->path() / name, ec);
        return dir;
    }();
    // The reference points into the static TempDir, so it stays valid for every later caller.
    return fonts->path();
}

void copy_font(const fs::path &dir, const std::string &from, const std::string &to) {
    // copy_file with default options fails when the target exists, so each name is copied into a
    // case's directory once.
    fs::copy_file(font_dir() / from, dir / to);
}

// The fonts in a case's directory: the TFM, GF and PK files and the split map.
void lay_out(const fs::path &dir) {
    // Every case starts from the same four files before its prepare step changes them.
    for (const char *name : {"ecrm1000.tfm", "ecrm1000.72gf", "ecrm1000.72pk", "ecrm1000.vf"}) {
        // An ASSERT in this void helper leaves lay_out only; the calling test goes on to prepare
        // and run without the fixture.
        ASSERT_TRUE(fs::exists(font_dir() / name)) << "fixture " << name << " (METAFONT, gftopk)";
        copy_font(dir, name, name);
    }
}

// A split map of ecrm1000 whose local fonts have the given names.
Bytes split_map_naming(const std::string &lo, const std::string &hi) {
    // Local font 0 is named lo and font 1 hi; code 65 is set with no font selected, and code 200
    // selects font 1 before setting 72, so each piece gets one character.
    return VfBuilder()
        .pre("", 0, 10 << 20)
        .fnt_def1(0, 0, lo)
        .fnt_def1(1, 0, hi)
        .short_char(65, 0x080000, {65})
        .short_char(200, 0x080000, {vf_fnt_num_1, 72})
        .post()
        .bytes;
}

std::string last_line(const std::string &text) {
    // Works on a copy so the caller's output keeps its final line end.
    std::string t = text;
    // One trailing line end is dropped, so "a\nb\n" gives "b"; text with no line end comes back
    // whole, and empty text gives "".
    if (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

using Prepare = std::function<void(const fs::path &dir)>;

struct NameCase {
    std::string what;
    // For a shell line, args[0] is the script and args[1] is the text passed as $0.
    const std::string *program; // nullptr: the command is a shell line
    std::vector<std::string> args;
    Prepare prepare;
    // The expected exit code; any nonzero value makes the test demand an unchanged directory.
    int code;
    // Left empty for runs that print nothing checked; then no line is compared.
    std::string line;                 // the last line of standard output (refusals)
    // Paths relative to the case directory; each must exist and differ from any earlier file of
    // that name.
    std::vector<std::string> written; // the new or replaced files of a run that goes well
};

// gtest prints a failing parameter with this, so the message shows the description instead of a
// dump of the struct.
void PrintTo(const NameCase &c, std::ostream *os) {
    *os << c.what;
}

// Appended to the quoted name in an expected refusal, as in "! Piece name ecrml.tfm" +
// no_extension.
const std::string no_extension = " contains a dot: a font name takes no extension";
const std::string no_directory = " names no directory: end a directory with \"/\"";

std::vector<NameCase> name_cases() {
    // Used by cases that run on the laid-out fixtures alone.
    const Prepare nothing = [](const fs::path &) {};
    // Pieces of an earlier run that a refusal must leave byte for byte.
    const Prepare earlier_pieces = [](const fs::path &d) {
        write_text(d / "ecrml.tfm", "earlier lower piece");
        write_text(d / "ecrmh.tfm", "earlier upper piece");
    };
    // 60 + 1 + 6 + 1 = 68 characters, one over the 67 in the expected message.
    const std::string long_dir = std::string(60, 'v') + "/ljfour/";
    return {
        // 1. A font name never becomes another kind of file.
        {"Halvaret *.tfm in a folder of three fonts",
         nullptr,
         {"exec \"$0\" *.tfm", halvaret},
         [](const fs::path &d) {
             // sh expands *.tfm in sorted order to ecbx1200.tfm, ecrm1000.tfm, tcrm1000.tfm, so
             // ecrm1000.tfm arrives as the lower piece name and is the name refused.
             fs::remove(d / "ecrm1000.vf");
             // A second and a third metric file, so the glob yields three names, one for each of
             // Halvaret's three arguments.
             write_file(d / "ecbx1200.tfm", TfmBuilder()
                                                .header(0x0BBB1200, 12 << 20)
                                                .widths({0, 0x90000})
                                                .chr(65, 1)
                                                .chr(200, 1)
                                                .bytes());
             write_file(d / "tcrm1000.tfm", TfmBuilder()
                                                .header(0x0CCC1000, 10 << 20)
                                                .widths({0, 0x70000})
                                                .chr(66, 1)
                                                .chr(180, 1)
                                                .bytes());
         },
         4,
         "! Piece name ecrm1000.tfm" + no_extension,
         {}},
        {"a lower piece name with the extension, over an earlier run's pieces",
         &halvaret,
         {"ecrm1000", "ecrml.tfm", "ecrmh.tfm"},
         earlier_pieces,
         4,
         "! Piece name ecrml.tfm" + no_extension,
         {}},
        {"an upper piece name with a dot, after the lower piece was made",
         &halvaret,
         {"ecrm1000", "ecrml", "ecrmh.x"},
         earlier_pieces,
         4,
         "! Piece name ecrmh.x" + no_extension,
         {}},
        {"a piece name in a directory with a dot in its last component",
         &halvaret,
         {"ecrm1000", "sub/ecrml.tfm", "ecrmh"},
         [](const fs::path &d) { fs::create_directory(d / "sub"); },
         4,
         "! Piece name sub/ecrml.tfm" + no_extension,
         {}},
        {"a dot in the piece name's directory only",
         &halvaret,
         {"ecrm1000", "sub.d/ecrml", "sub.d/ecrmh"},
         [](const fs::path &d) { fs::create_directory(d / "sub.d"); },
         0,
         "1752 bytes written to VF file",
         {"ecrm1000.vf", "sub.d/ecrml.tfm", "sub.d/ecrmh.tfm"}},
        {"Halvora: a split map naming ecrml.tfm, over the metrics of that name",
         &halvora,
         {"ecrm1000.72gf"},
         [](const fs::path &d) {
             // A file already carries the refused name, so an unchanged directory shows the
             // refusal did not overwrite it.
             write_file(d / "ecrm1000.vf", split_map_naming("ecrml.tfm", "ecrmh.tfm"));
             write_text(d / "ecrml.tfm", "the metrics of the lower piece");
         },
         4,
         "! Local font name ecrml.tfm" + no_extension,
         {}},
        {"Halvine: a split map naming a piece with a dot",
         &halvine,
         {"ecrm1000.72pk"},
         [](const fs::path &d) {
             // An earlier lower piece sits where the first output would go; the refusal at the
             // second name must leave it as it was.
             write_file(d / "ecrm1000.vf", split_map_naming("ecrml", "ecrm.h"));
             write_text(d / "ecrml.72pk", "an earlier piece");
         },
         4,
         "! Local font name ecrm.h" + no_extension,
         {}},
        // 2. The output path is the directory the user named.
        {"Halvora into an existing directory named without its separator",
         &halvora,
         {"ecrm1000.72gf", "outdir"},
         [](const fs::path &d) {
             // The stray ecrml.72gf in the case directory must keep its bytes, which shows the
             // output went inside outdir and not beside it.
             fs::create_directory(d / "outdir");
             write_text(d / "ecrml.72gf", "a piece in the current directory");
         },
         0,
         "",
         {"outdir/ecrml.72gf", "outdir/ecrmh.72gf"}},
        {"Halvine into a tree's directory named without its separator",
         &halvine,
         {"ecrm1000.72pk", "texmf/fonts/pk/ljfour/halva"},
         [](const fs::path &d) {
             // The piece in the parent directory must stay untouched, so the outputs must land in
             // halva itself.
             fs::create_directories(d / "texmf/fonts/pk/ljfour/halva");
             write_text(d / "texmf/fonts/pk/ljfour/ecrml.72pk", "a piece in the parent");
         },
         0,
         "",
         {"texmf/fonts/pk/ljfour/halva/ecrml.72pk", "texmf/fonts/pk/ljfour/halva/ecrmh.72pk"}},
        {"Halvine into a missing directory named without its separator",
         &halvine,
         {"ecrm1000.72pk", "texmf/fonts/pk/ljfour/halva"},
         [](const fs::path &d) {
             // Only the parent exists, so the last component names no directory and the run is
             // refused.
             fs::create_directories(d / "texmf/fonts/pk/ljfour");
             write_text(d / "texmf/fonts/pk/ljfour/ecrml.72pk", "a piece in the parent");
         },
         4,
         "! Output path texmf/fonts/pk/ljfour/halva" + no_directory,
         {}},
        {"Halvaret with an output path that is a file",
         &halvaret,
         {"ecrm1000", "ecrml", "ecrmh", "out"},
         [](const fs::path &d) { write_text(d / "out", "a file"); },
         4,
         "! Output path out" + no_directory,
         {}},
        // 3. TeX's own file names work.
        {"Halvora on ecrm1000.72gf writes ecrml.72gf",
         &halvora,
         {"ecrm1000.72gf"},
         nothing,
         0,
         "",
         {"ecrml.72gf", "ecrmh.72gf"}},
        {"Halvine on ecrm1000.72pk writes ecrmh.72pk over an earlier one",
         &halvine,
         {"ecrm1000.72pk"},
         [](const fs::path &d) { write_text(d / "ecrmh.72pk", "an earlier piece"); },
         0,
         "",
         {"ecrml.72pk", "ecrmh.72pk"}},
        {"Halvine given the GF file's name reads the extension cut, as designed",
         &halvine,
         {"ecrm1000.72gf"},
         nothing,
         4,
         "! File ecrm1000.72g not found",
         {}},
        {"Halvaret on a long base name that only the whole name reaches",
         &halvaret,
         {"ecrmlongname", "ecrml", "ecrmh"},
         [](const fs::path &d) { fs::rename(d / "ecrm1000.tfm", d / "ecrmlongname.tfm"); },
         0,
         "1740 bytes written to VF file",
         {"ecrmlongname.vf", "ecrml.tfm", "ecrmh.tfm"}},
        {"Halvaret on a long base name whose cut name names a file keeps the cut",
         &halvaret,
         {"ecrmlongname", "ecrml", "ecrmh"},
         [](const fs::path &d) {
             // Both the whole name and its eight-character cut name a file; the expected
             // ecrmlong.vf shows that the cut is the name used.
             fs::copy_file(d / "ecrm1000.tfm", d / "ecrmlongname.tfm");
             fs::rename(d / "ecrm1000.tfm", d / "ecrmlong.tfm");
         },
         0,
         "1740 bytes written to VF file",
         {"ecrmlong.vf", "ecrml.tfm", "ecrmh.tfm"}},
        {"Halvora on a long base name finds the split map under the whole name",
         &halvora,
         {"ecrmlongname.72gf"},
         [](const fs::path &d) {
             // The split map carries the whole base name, and the pieces are found through it.
             fs::rename(d / "ecrm1000.72gf", d / "ecrmlongname.72gf");
             fs::rename(d / "ecrm1000.vf", d / "ecrmlongname.vf");
         },
         0,
         "",
         {"ecrml.72gf", "ecrmh.72gf"}},
        {"Halvine on a long base name falls back on the split map's cut name",
         &halvine,
         {"ecrmlongname.72pk"},
         [](const fs::path &d) {
             // Only the cut name has a split map, so Halvine must fall back on it.
             fs::rename(d / "ecrm1000.72pk", d / "ecrmlongname.72pk");
             fs::rename(d / "ecrm1000.vf", d / "ecrmlong.vf");
         },
         0,
         "",
         {"ecrml.72pk", "ecrmh.72pk"}},
        {"Halvora on a long base name without a split map names the whole one",
         &halvora,
         {"ecrmlongname.72gf"},
         [](const fs::path &d) {
             // With no split map under either name, the refusal quotes the whole name.
             fs::rename(d / "ecrm1000.72gf", d / "ecrmlongname.72gf");
             fs::remove(d / "ecrm1000.vf");
         },
         4,
         "! File ecrmlongname.vf not found",
         {}},
        // 4. A refused long directory says so.
        {"Halvine into a directory longer than 67 characters",
         &halvine,
         {"ecrm1000.72pk", long_dir},
         [=](const fs::path &d) { fs::create_directories(d / long_dir); },
         4,
         "! Directory longer than 67 characters: " + long_dir,
         {}},
        {"Halvaret on an input below a directory longer than 67 characters",
         &halvaret,
         {long_dir + "ecrm1000", "ecrml", "ecrmh"},
         [=](const fs::path &d) {
             // The input is copied below the long directory so that the directory's length, not a
             // missing input, is what is refused.
             fs::create_directories(d / long_dir);
             fs::copy_file(d / "ecrm1000.tfm", d / long_dir / "ecrm1000.tfm");
         },
         4,
         "! Directory longer than 67 characters: " + long_dir,
         {}},
    };
}

class TexNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TexNames, RefuseInOneLineOrWriteExactlyTheNamedFiles) {
    const NameCase &c = GetParam();
    // A null program is a shell line and always runs; a non-null but empty path means that program
    // was not built.
    if (c.program && c.program->empty()) GTEST_SKIP() << "program not built";
    TempDir dir(false);
    lay_out(dir.path());
    c.prepare(dir.path());
    // The snapshot is taken after prepare, so files made by prepare count as already present.
    const auto before = snapshot(dir.path());
    // For the shell form, sh -c sets $0 to args[1], so exec "$0" runs Halvaret with the glob
    // already expanded.
    const ProcessResult run = c.program
                                  ? run_process(*c.program, c.args, "", dir.str())
                                  : run_process("sh", {"-c", c.args[0], c.args[1]}, "", dir.str());
    EXPECT_EQ(run.exit_code, c.code) << run.output << run.errors;
    // Standard error stays empty on success and on refusal alike; refusals print to standard
    // output.
    EXPECT_EQ(run.errors, "");
    if (!c.line.empty()) {
        EXPECT_EQ(last_line(run.output), c.line) << run.output;
    }
    auto after = snapshot(dir.path());
    // A refusal must leave every entry, names included, exactly as in the earlier snapshot.
    if (c.code != 0) {
        EXPECT_EQ(after, before) << "the directory changed";
        return;
    }
    // Exactly the named files are new or replaced; every other file keeps its bytes.
    for (const std::string &name : c.written) {
        ASSERT_TRUE(after.count(name)) << name << " is missing\n" << run.output;
        // An entry for an existing file begins with "file " and so is never empty; comparing a new
        // file against "" therefore always passes, while a replaced file must differ.
        EXPECT_NE(after[name], before.count(name) ? before.at(name) : "") << name;
        // Erased so that the check for new names below does not count a written file.
        after.erase(name);
    }
    // Only entries beginning with "file " are compared; other entries are skipped here.
    for (const auto &[name, entry] : before)
        if (entry.rfind("file ", 0) == 0 &&
            std::count(c.written.begin(), c.written.end(), name) == 0) {
            // operator[] inserts an empty entry for a deleted file, so a deletion also fails this
            // check.
            EXPECT_EQ(after[name], entry) << name << " changed";
        }
    std::set<std::string> new_names;
    for (const auto &[name, entry] : after)
        if (!before.count(name)) new_names.insert(name);
    // Any name left that was not there before is a file the run was not meant to write.
    EXPECT_EQ(new_names, std::set<std::string>{}) << run.output;
}

// The case names are built from the descriptions, and gtest rejects two cases with the same name,
// so the descriptions must stay distinct after this mapping.
INSTANTIATE_TEST_SUITE_P(Cases, TexNames, ::testing::ValuesIn(name_cases()),
                         [](const ::testing::TestParamInfo<NameCase> &info) {
                             std::string name;
                             for (char ch : info.param.what)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch
                                                                                             : '_');
                             return name;
                         });

// The pieces written under TeX's names are the pieces of the designed names, byte for byte.
TEST(TexNames, BitmapExtensionsChangeOnlyTheNames) {
    // The test needs both programs and is skipped if either one is missing.
    if (halvora.empty() || halvine.empty()) GTEST_SKIP() << "program not built";
    TempDir dir(false);
    lay_out(dir.path());
    const fs::path d = dir.path();
    // Copies under the plain extensions give the designed names to compare with.
    copy_font(d, "ecrm1000.72gf", "ecrm1000.gf");
    copy_font(d, "ecrm1000.72pk", "ecrm1000.pk");
    for (const std::string *program : {&halvora, &halvine}) {
        // The program is told apart by the address of its path string, not by its contents.
        const std::string kind = program == &halvora ? "gf" : "pk";
        EXPECT_EQ(run_process(*program, {"ecrm1000"}, "", dir.str()).exit_code, 0);
        // The second run takes TeX's name, so its pieces get the .72 extension and land beside
        // those of the first run.
        EXPECT_EQ(run_process(*program, {"ecrm1000.72" + kind}, "", dir.str()).exit_code, 0);
        for (const char *piece : {"ecrml", "ecrmh"}) {
            const Bytes designed = read_file(d / (std::string(piece) + "." + kind));
            // Guards against an empty comparison, where two missing pieces would compare equal.
            EXPECT_FALSE(designed.empty()) << piece;
            EXPECT_EQ(read_file(d / (std::string(piece) + ".72" + kind)), designed) << piece;
        }
    }
}

} // namespace
