// The VF file: preamble, one font definition per written piece, a packet per character,
// and the postamble, byte for byte.
#include "halvaret.h"
#include "halvaret_run.h"
#include "test_support.h"
#include "tfm_builder.h"
#include "vf_builder.h"
#include "vf_format.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The comment that the VF preamble is expected to carry.
const std::string comment = "Halvaret 1.1 output";
// The check sum and design size written into the input TFM header. The preamble carries both, and
// each font definition repeats the design size.
constexpr std::int32_t input_cs = 0x01020304, design = 0x00A00000;

// Word 6 (bytes 24 to 27) of a TFM file is the check sum, right after the six length words. A
// piece shorter than 28 bytes gives 0, so the expected VF bytes then fail to match.
std::int32_t check_sum_of(const std::string &piece) {
    Bytes b = read_file(piece);
    return b.size() >= 28 ? static_cast<std::int32_t>(word_at(b, 6)) : 0;
}

// Character 0 comes from font 0, the first defined, with no font switch. Character 128 first
// selects font 1 with fnt_num_1, then sets code 0, that is 128 less 128, in the upper piece.
TEST(VfFile, TheEightyFourByteExample) {
    TempDir dir;
    write_file("t.tfm", TfmBuilder()
                            .header(input_cs, design)
                            .widths({0, 0x00080000})
                            .chr(0, 1)
                            .chr(128, 1)
                            .bytes());
    RunResult r = run_halvaret({"t", "abc", "xyz"});
    ASSERT_EQ(r.code, 0) << r.output;
    VfBuilder expected;
    expected.pre(comment, input_cs, design)
        .fnt_def1(0, check_sum_of("abc.tfm"), "abc", design)
        .fnt_def1(1, check_sum_of("xyz.tfm"), "xyz", design)
        .short_char(0, 0x080000, {vf_set_char_0 + 0})
        .short_char(128, 0x080000, {vf_fnt_num_1, vf_set_char_0 + 0})
        .post();
    Bytes vf = read_file("t.vf");
    EXPECT_EQ(vf, expected.bytes);
    // Preamble, two definitions, two short packets and the postamble come to 84 bytes, the same
    // total the report prints.
    EXPECT_EQ(vf.size(), 84u);
    EXPECT_TRUE(ends_with(r.output, "This font contains 1+1 characters\n"
                                    "TFM data for characters 0-0 written to abc.tfm\n"
                                    "TFM data for characters 128-128 written to xyz.tfm\n"
                                    "84 bytes written to VF file\n"))
        << r.output;
}

// The names ab and cde are one letter shorter than abc and xyz in the 84-byte example. So the body
// shrinks from 81 to 80 bytes and, already a multiple of four, still gets four post bytes rather
// than none.
TEST(VfFile, EightyBytesOfContentGetFourPostambleBytes) {
    TempDir dir;
    write_file("t.tfm", TfmBuilder().widths({0, 0x00080000}).chr(0, 1).chr(128, 1).bytes());
    RunResult r = run_halvaret({"t", "ab", "cde"});
    ASSERT_EQ(r.code, 0) << r.output;
    Bytes vf = read_file("t.vf");
    ASSERT_EQ(vf.size(), 84u);
    EXPECT_NE(vf[79], vf_post); // the last packet's set_char 0
    EXPECT_EQ(Bytes(vf.begin() + 80, vf.end()), Bytes(4, vf_post));
}

// mixed_font gives codes 3, 5 and 7 below 128 and 130, 131 and 200 above it. The upper codes are
// set as 2, 3 and 72 in the hi piece, each code less 128.
TEST(VfFile, BothHalvesWithGapsSharedAndNegativeWidths) {
    TempDir dir;
    write_file("t.tfm", mixed_font(input_cs, design).bytes());
    RunResult r = run_halvaret({"t", "lo", "hi"});
    ASSERT_EQ(r.code, 0) << r.output;
    // Each piece gets its own check sum, unlike the input's and unlike the other piece's. So the
    // expected values are read from the written files rather than predicted.
    std::int32_t lo_cs = check_sum_of("lo.tfm"), hi_cs = check_sum_of("hi.tfm");
    EXPECT_NE(lo_cs, input_cs);
    EXPECT_NE(lo_cs, hi_cs);
    // The negative width 0xFFFF0000 is expected in long_char packets, while positive widths fit
    // short_char, whose width field is three bytes.
    VfBuilder expected;
    expected.pre(comment, input_cs, design)
        .fnt_def1(0, lo_cs, "lo", design)
        .fnt_def1(1, hi_cs, "hi", design)
        .short_char(3, 0x020000, {3})
        .short_char(5, 0x020000, {5})
        .short_char(7, 0x040000, {7})
        .long_char(130, static_cast<std::int32_t>(0xFFFF0000), {vf_fnt_num_1, 2})
        .short_char(131, 0x010000, {vf_fnt_num_1, 3})
        .long_char(200, static_cast<std::int32_t>(0xFFFF0000), {vf_fnt_num_1, 72})
        .post();
    EXPECT_EQ(read_file("t.vf"), expected.bytes);
    EXPECT_TRUE(ends_with(r.output, "TFM data for characters 3-7 written to lo.tfm\n"
                                    "TFM data for characters 130-200 written to hi.tfm\n" +
                                        std::to_string(expected.bytes.size()) +
                                        " bytes written to VF file\n"))
        << r.output;
}

// With no character below 128, only the upper piece is written and defined, as font 0. Its packets
// therefore need no font switch: 128 sets 0 and 255 sets 127.
TEST(VfFile, OnlyUpperCharactersMakeTheUpperPieceFontZero) {
    TempDir dir;
    write_file("t.tfm", TfmBuilder()
                            .header(input_cs, design)
                            .widths({0, 0x00080000, 0xFFF00000})
                            .chr(128, 1)
                            .chr(255, 2)
                            .bytes());
    // The lower name is asked for all the same, showing the range 1 to 0.
    RunResult r = run_halvaret({"t"}, "lo\nhi\n");
    ASSERT_EQ(r.code, 0) << r.output;
    VfBuilder expected;
    expected.pre(comment, input_cs, design)
        .fnt_def1(0, check_sum_of("hi.tfm"), "hi", design)
        .short_char(128, 0x080000, {0})
        .long_char(255, static_cast<std::int32_t>(0xFFF00000), {127})
        .post();
    EXPECT_EQ(read_file("t.vf"), expected.bytes);
    EXPECT_TRUE(ends_with(r.output, "This font contains 0+2 characters\n"
                                    "TFM file name for characters 1-0: "
                                    "TFM file name for characters 128-255: "
                                    "TFM data for characters 128-255 written to hi.tfm\n" +
                                        std::to_string(expected.bytes.size()) +
                                        " bytes written to VF file\n"))
        << r.output;
    // No lo.tfm is created; only hi.tfm and t.vf join the input.
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"hi.tfm", "t.tfm", "t.vf"}));
}

// The first entry of outputs is the VF file, which the test reads for font names.
struct PlaceCase {
    std::vector<std::string> args;
    std::string input_file;
    std::vector<std::string> outputs; // the files written
};

class VfPlace : public ::testing::TestWithParam<PlaceCase> {};

// Backslashes in the arguments act as separators. The fourth argument names the directory that
// receives all three outputs.
TEST_P(VfPlace, IsTheInputBaseNameInTheOutputDirectory) {
    const PlaceCase &c = GetParam();
    TempDir dir;
    fs::create_directories("fonts/tfm");
    fs::create_directory("out");
    write_file(c.input_file, TfmBuilder().widths({0, 0x00080000}).chr(0, 1).chr(128, 1).bytes());
    RunResult r = run_halvaret(c.args);
    ASSERT_EQ(r.code, 0) << r.output;
    for (const std::string &name : c.outputs)
        EXPECT_TRUE(fs::exists(name)) << name;
    // The font names carry neither the output directory nor the extension.
    Bytes vf = read_file(c.outputs[0]);
    std::string text(vf.begin(), vf.end());
    // In a VF font definition the area length byte (0) and name length byte (2) come right before
    // the name. These searches match both bytes together with the name.
    EXPECT_NE(text.find(std::string("\0\x02lo", 4)), std::string::npos);
    EXPECT_NE(text.find(std::string("\0\x02hi", 4)), std::string::npos);
}

// Without a fourth argument the outputs land in the current directory, not beside the input. An
// input ending in .fnt still gives xyz.vf.
INSTANTIATE_TEST_SUITE_P(Cases, VfPlace,
                         ::testing::Values(PlaceCase{{"fonts\\tfm\\xyz.tfm", "lo", "hi", ".\\"},
                                                     "fonts/tfm/xyz.tfm",
                                                     {"xyz.vf", "lo.tfm", "hi.tfm"}},
                                           PlaceCase{{"fonts/tfm/xyz", "lo", "hi"},
                                                     "fonts/tfm/xyz.tfm",
                                                     {"xyz.vf", "lo.tfm", "hi.tfm"}},
                                           PlaceCase{{"fonts/tfm/xyz", "lo", "hi", "out/"},
                                                     "fonts/tfm/xyz.tfm",
                                                     {"out/xyz.vf", "out/lo.tfm", "out/hi.tfm"}},
                                           // A directory named without its separator.
                                           PlaceCase{{"xyz.fnt", "lo", "hi", "out"},
                                                     "xyz.fnt",
                                                     {"out/xyz.vf", "out/lo.tfm", "out/hi.tfm"}}));

// A piece name whose base (its last component up to the first dot) is longer than 8
// characters: the file is written under the first five and last three characters of the
// base, and the VF file and the report name the piece the same way, so that a driver
// finds the file; everything else in the name stays as typed.
struct LongNameCase {
    std::string lo_arg, hi_arg;   // as typed
    std::string lo_name, hi_name; // in the VF file and the report
    std::string lo_file, hi_file; // as written
};

void PrintTo(const LongNameCase &c, std::ostream *os) {
    *os << c.lo_arg << " " << c.hi_arg;
}

class LongPieceNames : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongPieceNames, NameTheFileThatIsWritten) {
    const LongNameCase &c = GetParam();
    TempDir dir;
    // sub and dir.d exist so the shortened piece files can be written inside them.
    fs::create_directory("sub");
    fs::create_directory("dir.d");
    write_file("t.tfm", TfmBuilder()
                            .header(input_cs, design)
                            .widths({0, 0x00080000})
                            .chr(0, 1)
                            .chr(128, 1)
                            .bytes());
    RunResult r = run_halvaret({"t", c.lo_arg, c.hi_arg});
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(fs::exists(c.lo_file)) << r.output;
    ASSERT_TRUE(fs::exists(c.hi_file)) << r.output;
    VfBuilder expected;
    expected.pre(comment, input_cs, design)
        .fnt_def1(0, check_sum_of(c.lo_file), c.lo_name, design)
        .fnt_def1(1, check_sum_of(c.hi_file), c.hi_name, design)
        .short_char(0, 0x080000, {vf_set_char_0 + 0})
        .short_char(128, 0x080000, {vf_fnt_num_1, vf_set_char_0 + 0})
        .post();
    EXPECT_EQ(read_file("t.vf"), expected.bytes);
    // The report names each piece by its shortened name with .tfm appended, which is the file on
    // disk.
    EXPECT_TRUE(ends_with(r.output, "TFM data for characters 0-0 written to " + c.lo_name +
                                        ".tfm\n"
                                        "TFM data for characters 128-128 written to " +
                                        c.hi_name + ".tfm\n" +
                                        std::to_string(expected.bytes.size()) +
                                        " bytes written to VF file\n"))
        << r.output;
}

// ecrmlower keeps ecrml and wer, giving ecrmlwer, and abcdefghij keeps abcde and hij, giving
// abcdehij. The backslash of dir.d\abcdehij stays in the VF file and report, while the file lands
// in dir.d.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongPieceNames,
    ::testing::Values(LongNameCase{"ecrmlower", "ecrmupper", "ecrmlwer", "ecrmuper", "ecrmlwer.tfm",
                                   "ecrmuper.tfm"},
                      // Eight characters stay as they are; nine are shortened.
                      LongNameCase{"abcdefgh", "abcdefghi", "abcdefgh", "abcdeghi", "abcdefgh.tfm",
                                   "abcdeghi.tfm"},
                      // The directory part stays as typed, a dotted directory included.
                      LongNameCase{"sub/abcdefghij", "dir.d\\abcdefghij", "sub/abcdehij",
                                   "dir.d\\abcdehij", "sub/abcdehij.tfm", "dir.d/abcdehij.tfm"}));

// The run fails when it opens none/t.vf. The report has no piece line after the count, and only
// the input remains.
TEST(VfFile, AnOutputDirectoryThatIsMissingStopsBeforeAnyName) {
    TempDir dir;
    write_file("t.tfm", TfmBuilder().widths({0, 0x00080000}).chr(0, 1).chr(128, 1).bytes());
    RunResult r = run_halvaret({"t", "lo", "hi", "none/"});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(ends_with(r.output, "1+1 characters\n! Unable to open output file none/t.vf\n"))
        << r.output;
    EXPECT_EQ(files_in("."), std::vector<std::string>{"t.tfm"});
}

} // namespace
