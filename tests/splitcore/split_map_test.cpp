// The split map reader: accepted forms, every refusal with its message, output names.
#include "front_end.h"
#include "host.h"
#include "split_driver.h"
#include "splitter.h"
#include "test_program.h"
#include "test_support.h"
#include "vf_builder.h"
#include "vf_format.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Preamble values shared by the built maps; the design size case offsets ds by one to be refused.
constexpr std::int32_t cs = 0x11223344;
constexpr std::int32_t ds = 10 << 20;

// A pass that reports the map it was given: "code>output:newcode" for every placed code.
void report_map() {
    // The line lists each code with a nonzero char_target as "code>target:char_code", for example
    // "map 65>1:65 200>2:72".
    std::string line = "map";
    for (int c = 0; c < 256; ++c)
        if (sp->char_target[c] != 0)
            line += " " + std::to_string(c) + ">" + std::to_string(sp->char_target[c]) + ":" +
                    std::to_string(sp->char_code[c]);
    con_line(line);
    // Closes font_files from 1 to local_font_count, since the output files are opened while the
    // map is read.
    for (int k = 1; k <= sp->local_font_count; ++k)
        font_close(sp->font_files[k]);
}

// The first argument picks GF or PK naming; true gives the PK names seen in
// PkProgramNamesItsOwnKind.
const SplitterProgram gf_like = test_splitter(false, report_map);
const SplitterProgram pk_like = test_splitter(true, report_map);

struct RunResult {
    int code;
    std::string output;
};

// Writes the map as x.vf in the current directory and runs the GF program in memory; the default
// arguments name only the input x.
RunResult run_gf(const Bytes &vf, std::vector<std::string> args = {"x"}) {
    write_file("x.vf", vf);
    HostSetup setup;
    setup.args = std::move(args);
    int code = host_run_in_memory(setup, [] { run_splitter(gf_like); });
    return {code, host_take_output()};
}

// The console text after the start-up lines (banner and the two notices).
std::string after_startup(const std::string &out) {
    // Skips three line ends, so "B\nN1\nN2\nVF..." gives "VF...". With fewer than three, the whole
    // text comes back.
    std::size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) {
        at = out.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? out : out.substr(at);
}

// The preamble comment reappears as the "VF file:" line; local fonts 0 and 1 become output files 1
// and 2 in order of definition.
VfBuilder two_fonts() {
    return VfBuilder()
        .pre("Halvaret 1.1 output", cs, ds)
        .fnt_def1(0, 101, "lo")
        .fnt_def1(1, 202, "hi");
}

struct MapCase {
    const char *what;
    Bytes vf;
    int code;
    // Refusal tails often end mid-line with no line end, because the message continues the line
    // the reader was printing.
    std::string tail; // the console text after the start-up lines
};

void PrintTo(const MapCase &c, std::ostream *os) {
    *os << c.what;
}

class SplitMap : public ::testing::TestWithParam<MapCase> {};

// Each case runs in its own TempDir, so the x.vf written by run_gf does not outlive it.
TEST_P(SplitMap, ReadsOrRefuses) {
    TempDir dir;
    const MapCase &c = GetParam();
    RunResult r = run_gf(c.vf);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(after_startup(r.output), c.tail);
}

// Expected for two_fonts: each definition prints on its own line with its output file number.
const std::string two_font_lines = "VF file: 'Halvaret 1.1 output'\n"
                                   "local font 0 = lo = GF file 1\n"
                                   "local font 1 = hi = GF file 2\n";
// Begins with a space because it follows a partly printed line, such as "local font 3 = " in the
// duplicate number case.
const std::string bad_vf_line = " Bad VF file! (use VFtoVP for details)\n";

// Trace of "font selection by number among three": code 1 selects 5, which is b, file 2; code 2
// uses fnt2 with 0x03E8 = 1000, which is c, file 3; code 3 selects 7, which is a, file 1; code 4
// selects 6, which no definition has, so it is left out; code 5 selects nothing and goes to file
// 1, the first definition. That gives "map 1>2:10 2>3:11 3>1:12 5>1:14".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitMap,
    ::testing::Values(
        MapCase{"as Halvaret writes it",
                two_fonts()
                    .short_char(65, 0x80000, {65})
                    .short_char(200, 0x80000, {vf_fnt_num_1, 72})
                    .long_char(201, -0x80000, {vf_fnt_num_1, 73})
                    .post()
                    .bytes,
                0,
                two_font_lines + "GF file 1 will contain 1 characters\n"
                                 "GF file 2 will contain 2 characters\n"
                                 "map 65>1:65 200>2:72 201>2:73\n"},
        MapCase{"font selection by the second definition's number",
                VfBuilder()
                    .pre("", cs, ds)
                    .fnt_def1(9, 1, "a")
                    .fnt_def(4, 0xFFFFFFFF, 2, "b")
                    .short_char(1, 0, {vf_fnt1, 9, 5})
                    .short_char(2, 0, {vf_fnt1 + 3, 255, 255, 255, 255, 5})
                    .short_char(3, 0, {vf_fnt_num_0 + 9, 6})
                    .post()
                    .bytes,
                0,
                "VF file: ''\nlocal font 9 = a = GF file 1\nlocal font -1 = b = GF file 2\n"
                "GF file 1 will contain 2 characters\nGF file 2 will contain 1 characters\n"
                "map 1>1:5 2>2:5 3>1:6\n"},
        // Each packet goes to the local font of the number it selects, whatever the order
        // of the definitions; a number that no definition has places the code nowhere.
        MapCase{"font selection by number among three",
                VfBuilder()
                    .pre("", cs, ds)
                    .fnt_def1(7, 1, "a")
                    .fnt_def1(5, 2, "b")
                    .fnt_def(2, 1000, 3, "c")
                    .short_char(1, 0, {vf_fnt_num_0 + 5, 10})
                    .short_char(2, 0, {vf_fnt1 + 1, 0x03, 0xE8, 11})
                    .short_char(3, 0, {vf_fnt_num_0 + 7, 12})
                    .short_char(4, 0, {vf_fnt_num_0 + 6, 13})
                    .short_char(5, 0, {14})
                    .post()
                    .bytes,
                0,
                "VF file: ''\nlocal font 7 = a = GF file 1\nlocal font 5 = b = GF file 2\n"
                "local font 1000 = c = GF file 3\nGF file 1 will contain 2 characters\n"
                "GF file 2 will contain 1 characters\nGF file 3 will contain 1 characters\n"
                "map 1>2:10 2>3:11 3>1:12 5>1:14\n"},
        MapCase{"set1 to set4 and long_char codes",
                VfBuilder()
                    .pre("", cs, ds)
                    .fnt_def1(0, 1, "a")
                    .short_char(1, 0, {vf_set1, 200})
                    .short_char(2, 0, {vf_set1 + 1, 0, 65})
                    .short_char(3, 0, {vf_set1 + 3, 0, 0, 0, 66})
                    .long_char(200, 0, {67})
                    .post()
                    .bytes,
                0,
                "VF file: ''\nlocal font 0 = a = GF file 1\nGF file 1 will contain 4 characters\n"
                "map 1>1:200 2>1:65 3>1:66 200>1:67\n"},
        MapCase{"three local fonts, one receiving nothing; one new code in two outputs",
                VfBuilder()
                    .pre("", cs, ds)
                    .fnt_def1(0, 1, "a")
                    .fnt_def1(1, 1, "b")
                    .fnt_def1(2, 1, "c")
                    .short_char(5, 0, {65})
                    .short_char(6, 0, {vf_fnt_num_0 + 2, 65})
                    .post()
                    .bytes,
                0,
                "VF file: ''\nlocal font 0 = a = GF file 1\nlocal font 1 = b = GF file 2\n"
                "local font 2 = c = GF file 3\nGF file 1 will contain 1 characters\n"
                "GF file 2 will contain 0 characters\nGF file 3 will contain 1 characters\n"
                "map 5>1:65 6>3:65\n"},
        MapCase{"bad preamble", VfBuilder().raw({247, 203, 0}).bytes, 4, bad_vf_line},
        MapCase{"empty file", Bytes{}, 4, bad_vf_line},
        MapCase{"font number used twice",
                VfBuilder().pre("c", cs, ds).fnt_def1(3, 1, "a").fnt_def1(3, 1, "b").bytes, 4,
                "VF file: 'c'\nlocal font 3 = a = GF file 1\nlocal font 3 = " + bad_vf_line},
        MapCase{
            "a fifth local font",
            VfBuilder()
                .pre("", cs, ds)
                .fnt_def1(0, 1, "a")
                .fnt_def1(1, 1, "b")
                .fnt_def1(2, 1, "c")
                .fnt_def1(3, 1, "d")
                .fnt_def1(4, 1, "e")
                .bytes,
            4,
            "VF file: ''\nlocal font 0 = a = GF file 1\nlocal font 1 = b = GF file 2\n"
            "local font 2 = c = GF file 3\nlocal font 3 = d = GF file 4\nlocal font 4 =  Bad VF "
            "file: can't handle more than 4 local fonts"},
        MapCase{"scaled size", VfBuilder().pre("", cs, ds).fnt_def(1, 0, 1, "a", ds, 2 << 20).bytes,
                4, "VF file: ''\nlocal font 0 =  Bad VF file: can't handle this scaled size"},
        MapCase{"design size", VfBuilder().pre("", cs, ds).fnt_def1(0, 1, "a", ds + 1).bytes, 4,
                "VF file: ''\nlocal font 0 =  Bad VF file: can't handle unequal design sizes"},
        MapCase{"empty name after the area",
                VfBuilder().pre("", cs, ds).fnt_def(1, 0, 1, "", ds, 1 << 20, "ar\x01").bytes, 4,
                "VF file: ''\nlocal font 0 = ar? Bad output file name"},
        MapCase{"long_char code of 256 or more", two_fonts().long_char(0x100, 0, {65}).post().bytes,
                4, two_font_lines + " Bad VF file: can't handle character extensions"},
        MapCase{"second packet for a code",
                two_fonts().short_char(65, 0, {65}).short_char(65, 0, {66}).post().bytes, 4,
                two_font_lines + bad_vf_line},
        MapCase{"set2 code of 256 or more",
                two_fonts().short_char(65, 0, {vf_set1 + 1, 1, 65}).post().bytes, 4,
                two_font_lines + " Bad VF file: can't handle character extensions"},
        MapCase{"last packet without a set command",
                two_fonts().short_char(65, 0, {65}).short_char(66, 0, {vf_fnt_num_1}).post().bytes,
                4, two_font_lines + " Bad VF file: can't handle packet for char 66"},
        MapCase{"last packet selecting no local font",
                two_fonts().short_char(65, 0, {vf_fnt_num_0 + 5, 65}).post().bytes, 4,
                two_font_lines + " Bad VF file: can't handle packet for char 65"},
        MapCase{"last packet longer than its commands",
                two_fonts().short_char(65, 0, {65, 249}).post().bytes, 4,
                two_font_lines + " Bad VF file: can't handle packet for char 65"},
        MapCase{"no packet at all", two_fonts().post().bytes, 4,
                two_font_lines + " Bad VF file: can't handle packet for char 0"},
        MapCase{"packets followed by something else than post",
                two_fonts().short_char(65, 0, {65}).raw({249}).bytes, 4,
                two_font_lines + bad_vf_line},
        MapCase{"two characters of one output with one new code",
                two_fonts().short_char(65, 0, {66}).short_char(66, 0, {66}).post().bytes, 4,
                two_font_lines + " Bad VF file: can't handle this character map (not one to one)"},
        MapCase{"one-to-one failure in the second output after the first's line",
                two_fonts()
                    .short_char(65, 0, {vf_fnt_num_1, 1})
                    .short_char(66, 0, {vf_fnt_num_1, 1})
                    .short_char(67, 0, {1})
                    .post()
                    .bytes,
                4,
                two_font_lines + "GF file 1 will contain 1 characters\n"
                                 " Bad VF file: can't handle this character map (not one to one)"},
        MapCase{"file ending inside the packets",
                two_fonts().short_char(65, 0, {65}).raw({1, 66, 0}).bytes, 4,
                two_font_lines + bad_vf_line}));

TEST(SplitMap, PkProgramNamesItsOwnKind) {
    TempDir dir;
    write_file("x.vf", two_fonts().short_char(65, 0, {65}).post().bytes);
    HostSetup setup;
    setup.args = {"x"};
    // Runs the PK program directly, since run_gf always uses the GF program.
    EXPECT_EQ(host_run_in_memory(setup, [] { run_splitter(pk_like); }), 0);
    std::string out = after_startup(host_take_output());
    EXPECT_EQ(out, "VF file: 'Halvaret 1.1 output'\nlocal font 0 = lo = PK file 1\n"
                   "local font 1 = hi = PK file 2\nPK file 1 will contain 1 characters\n"
                   "PK file 2 will contain 0 characters\nmap 65>1:65\n");
    // hi.pk is created even though it receives no characters.
    EXPECT_TRUE(fs::exists("lo.pk"));
    EXPECT_TRUE(fs::exists("hi.pk"));
    EXPECT_FALSE(fs::exists("lo.gf"));
}

// The outputs exist while the split map is read; a stop there removes them, and files of an
// earlier run under their names keep their bytes.
TEST(SplitMap, AStopAfterTheOutputsWereCreatedLeavesNoTrace) {
    TempDir dir;
    write_text("lo.gf", "earlier run");
    // Codes 65 and 66 both map to 66 in the first output, so the run stops after the outputs were
    // opened.
    RunResult r = run_gf(two_fonts().short_char(65, 0, {66}).short_char(66, 0, {66}).post().bytes);
    EXPECT_EQ(r.code, 4);
    // hi.gf, which the run created, is gone; the only files left are the earlier lo.gf and the
    // map.
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"lo.gf", "x.vf"}));
    EXPECT_EQ(read_file("lo.gf"), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'r', 'u', 'n'}));
}

TEST(OutputNames, OutputDirectoryAndPrintFormOfTheName) {
    TempDir dir;
    fs::create_directory("out");
    // The name literal is split after \x7f so that the b is not read as part of the hex escape.
    RunResult r = run_gf(VfBuilder()
                             .pre("", cs, ds)
                             .fnt_def1(0, 1, "cmr10lo")
                             .fnt_def1(1, 1,
                                       "a\x7f"
                                       "b")
                             .short_char(1, 0, {1})
                             .post()
                             .bytes,
                         {"x", "out\\"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::exists("out/cmr10lo.gf"));
    EXPECT_TRUE(fs::exists("out/a b.gf")); // byte 127 prints as a blank
}

// The outputs take the program's extension, or the whole bitmap extension of an input
// named as METAFONT and gftopk name theirs; another program's bitmap extension is cut as
// any long extension is.
const SplitterProgram *chosen = nullptr;

TEST(OutputNames, TakeTheProgramsExtensionOrTheInputsBitmapExtension) {
    struct ExtCase {
        const char *input;
        bool pk;
        const char *output;
    };
    // x.600pk given to the GF program is another program's bitmap extension, so it is cut and the
    // output falls back to .gf.
    const ExtCase cases[] = {
        {"x", false, "lo.gf"},          {"x.gf", false, "lo.gf"},
        {"x.600gf", false, "lo.600gf"}, {"x.1200pk", true, "lo.1200pk"},
        {"x.600pk", false, "lo.gf"},    {"x", true, "lo.pk"},
    };
    for (const ExtCase &c : cases) {
        // A fresh directory for each case, so the file list holds only this case's output and map.
        TempDir dir;
        write_file(
            "x.vf",
            VfBuilder().pre("", cs, ds).fnt_def1(0, 1, "lo").short_char(65, 0, {65}).post().bytes);
        HostSetup setup;
        setup.args = {c.input};
        // The lambda captures nothing, so the program for the case reaches it through this
        // namespace-scope pointer.
        chosen = c.pk ? &pk_like : &gf_like;
        EXPECT_EQ(host_run_in_memory(setup, [] { run_splitter(*chosen); }), 0)
            << c.input << "\n"
            << host_take_output();
        EXPECT_EQ(files_in("."), (std::vector<std::string>{c.output, "x.vf"})) << c.input;
    }
}

TEST(OutputNames, BytesAbove127GiveANameThatNamesNoFile) {
    TempDir dir;
    RunResult r = run_gf(
        VfBuilder().pre("", cs, ds).fnt_def1(0, 1, "a\xc8").short_char(1, 0, {1}).post().bytes);
    EXPECT_EQ(r.code, 4);
    // Byte 0xC8 is printed as '?' both in the listing and in the name that fails to open; the run
    // ends with code 4.
    EXPECT_EQ(after_startup(r.output),
              "VF file: ''\nlocal font 0 = a? = GF file 1\n! Unable to open output file a?.gf\n");
}

TEST(OutputNames, LongNameIsCutTo79AndItsBaseShortened) {
    TempDir dir;
    std::string out_dir = std::string(59, 'd') + "/"; // 60 characters
    fs::create_directory(out_dir);
    std::string name = "abcdefghijklmnopq"; // 17 characters
    // 60 + 17 + ".gf" is 80 characters, one over the limit, so the last f is dropped before the
    // base is shortened.
    RunResult r =
        run_gf(VfBuilder().pre("", cs, ds).fnt_def1(0, 1, name).short_char(1, 0, {1}).post().bytes,
               {"x", out_dir});
    EXPECT_EQ(r.code, 0) << r.output;
    // The console still shows the full 17-character name; only the file name is shortened.
    EXPECT_NE(r.output.find("local font 0 = " + name + " = GF file 1\n"), std::string::npos);
    // out_dir + name + ".g" is 79 characters; the base keeps its first five and last three.
    EXPECT_TRUE(fs::exists(out_dir + "abcdeopq.g")) << r.output;
}

class UnsafeFontName : public ::testing::TestWithParam<const char *> {};

// A local font name that would place its output outside the output directory.
TEST_P(UnsafeFontName, IsRefusedBeforeAnythingIsCreated) {
    TempDir dir;
    fs::create_directory("out");
    std::string name = GetParam();
    RunResult r =
        run_gf(VfBuilder().pre("", cs, ds).fnt_def1(0, 1, name).short_char(1, 0, {1}).post().bytes,
               {"x", "out/"});
    EXPECT_EQ(r.code, 4);
    // The refusal comes right after the name on the same line, before any "= GF file" text is
    // printed.
    EXPECT_EQ(after_startup(r.output),
              "VF file: ''\nlocal font 0 = " + name + " Bad output file name");
    // Nothing at all may be created in out, not even an empty file.
    EXPECT_TRUE(fs::is_empty("out"));
}

// The names cover both separators, a parent step, a colon after a letter, and a leading ~ or %.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeFontName,
                         ::testing::Values("..\\evil", "../evil", "sub/x", "c:evil", "~fonts",
                                           "%tmp", "a\\b"));

TEST(OutputClash, AnOutputThatIsTheInputOrTheSplitMapOrAnEarlierOutputIsRefused) {
    struct Case {
        Bytes vf;
        std::string refused;
    };
    auto one = [](const std::string &a, const std::string &b) {
        VfBuilder v = VfBuilder().pre("", cs, ds).fnt_def1(0, 1, a);
        // An empty second name gives a map with a single local font.
        if (!b.empty()) v.fnt_def1(1, 1, b);
        return v.short_char(1, 0, {1}).post().bytes;
    };
    const Case cases[] = {
        {one("x", ""), "x.gf"},     // the input font itself
        {one("lo", "lo"), "lo.gf"}, // two local fonts, one file
        {one("verylongnameone", "verylongxxxxxone"),
         "verylongxxxxxone.gf"}, // alike after shortening
    };
    for (const Case &c : cases) {
        TempDir dir;
        write_file("x.gf", {247, 131, 0});
        RunResult r = run_gf(c.vf);
        EXPECT_EQ(r.code, 4) << c.refused;
        EXPECT_NE(r.output.find("! Unable to open output file " + c.refused + "\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(read_file("x.gf"), (Bytes{247, 131, 0}));
    }
}

TEST(OutputClash, TheSplitMapItselfIsNotOverwritten) {
    TempDir dir;
    // With output extension ".gf" a split map cannot be named like an output, so reach it
    // through a link named like the output.
    Bytes vf = VfBuilder().pre("", cs, ds).fnt_def1(0, 1, "lo").short_char(1, 0, {1}).post().bytes;
    fs::create_symlink("x.vf", "lo.gf");
    RunResult r = run_gf(vf);
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.output.find("! Unable to open output file lo.gf\n"), std::string::npos) << r.output;
    // Writing through the link would have changed the map, so equal bytes show the refusal came
    // before any write.
    EXPECT_EQ(read_file("x.vf"), vf);
}

} // namespace
