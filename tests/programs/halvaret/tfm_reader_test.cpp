// Reading the input TFM: the checks of its header and tables, the character counts and
// the code ranges of the two halves.
#include "halvaret.h"
#include "halvaret_run.h"
#include "start_up.h"
#include "test_support.h"
#include "tfm_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// Every rejected TFM must end the console output with this line and exit with code 4, as the bad
// helper in read_cases sets up.
const std::string bad_tfm_line = " Bad TFM file! (use TFtoPL for details)\n";
// These are the expected tails for a font with no existing character at all, and for one whose
// characters all lie below 128. Both also end the run with code 4.
const std::string nothing_at_all = "Why use Halvaret? There are no characters at all";
const std::string nothing_above = "Why use Halvaret? There are no characters above 127";

// Code 65 with a positive width, code 200 with a negative one.
TfmBuilder good() {
    // Width word 0 is zero, which the first-width checks below require. Index 1 holds a positive
    // width and index 2, with first byte 0xFF, a negative one. So the font has one character in
    // each half and reports 1+1.
    return TfmBuilder().widths({0, 0x00080000, 0xFFF80000}).chr(65, 1).chr(200, 2);
}

// Takes the builder by value, so only the copy gets the replaced width table while good()'s
// characters stay.
TfmBuilder with_widths(TfmBuilder b, std::initializer_list<std::uint32_t> ws) {
    b.widths(ws);
    return b;
}

struct ReadCase {
    const char *what;
    TfmBuilder tfm;
    int code;
    std::string output_tail; // the end of the console output
};

// Lets gtest show the case name in failure messages and test names, rather than the struct's raw
// bytes.
void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << c.what;
}

std::vector<ReadCase> read_cases() {
    std::vector<ReadCase> cases;
    auto add = [&cases](const char *what, TfmBuilder b, int code, std::string tail) {
        cases.push_back({what, std::move(b), code, std::move(tail)});
    };
    const std::string ok = "This font contains 1+1 characters\n";
    // Every rejection shares code 4 and the bad_tfm_line tail. The builder is taken by value, so
    // later edits to the same local builder do not reach a case already added.
    auto bad = [&add](const char *what, TfmBuilder b) { add(what, std::move(b), 4, bad_tfm_line); };

    // Offsets 0, 2, 4, 6 and 8 are the high bytes of the big-endian 16-bit fields lf, lh, bc, ec
    // and nw that open a TFM file. Writing 0x80 there makes the field at least 32768.
    bad("lf above 32767", good().patch(0, 0x80));
    bad("lh above 32767", good().patch(2, 0x80));
    {
        TfmBuilder b = good();
        // The header must hold at least the check sum and design size words: lh 1 and lh 0 are
        // refused, while lh 3 further down is accepted.
        b.lh = 1;
        bad("lh 1", b);
        b.lh = 0;
        bad("lh 0", b);
    }
    bad("bc above 32767", good().patch(4, 0x80));
    bad("ec above 32767", good().patch(6, 0x80));
    // ec 256 with bc 0 is refused as a bad file. By contrast, bc 300 with ec 256 further down
    // counts as an empty range.
    bad("ec 256", good().range(0, 256));
    bad("nw above 32767", good().patch(8, 0x80));
    {
        TfmBuilder b = good();
        // nw 0 and nw 257 are refused; nw 256 further down is accepted.
        b.nw = 0;
        bad("nw 0", b);
        b.nw = 257;
        bad("nw 257", b);
    }
    // good() has three widths, so valid indices are 0 to 2; index 3 for code 201 is one past the
    // end.
    bad("width index equal to nw", good().chr(201, 3));
    // A first width with a nonzero low byte, or a nonzero high byte, is each enough to refuse the
    // file.
    bad("first width 00 00 00 01", with_widths(good(), {0x00000001, 0x00080000, 0xFFF80000}));
    bad("first width FF 00 00 00", with_widths(good(), {0xFF000000, 0x00080000, 0xFFF80000}));
    // good() passes with first bytes 0x00 and 0xFF; these cases show that 1 and 254, the values
    // next to them, are refused.
    bad("width first byte 1", with_widths(good(), {0, 0x01000000, 0xFFF80000}));
    bad("width first byte 254", with_widths(good(), {0, 0x00080000, 0xFE000000}));
    bad("empty file", good().cut(0));

    add("good font", good(), 0, ok);
    {
        TfmBuilder b = good();
        b.lh = 3;
        add("lh 3: the extra header word is skipped", b, 0, ok);
    }
    // Code 255 is a valid ec. With 200 and 255 at or above 128 and 65 below, the count becomes
    // 1+2.
    add("ec 255", good().chr(255, 1), 0, "This font contains 1+2 characters\n");
    {
        TfmBuilder b = good().chr(201, 255);
        // The resize keeps good()'s three widths and adds 253 words, giving nw 256. That makes
        // index 255 for code 201 the last valid one.
        b.width_words.resize(256, 0x00010000);
        add("nw 256 with width index 255", b, 0, "This font contains 1+2 characters\n");
    }
    // An empty range (bc one above ec) is not a bad file but a font without characters: code 4 and
    // no bad-file line.
    add("bc 1, ec 0", TfmBuilder().range(1, 0), 4, nothing_at_all);
    add("bc above ec, ec above 255", TfmBuilder().range(300, 256), 4, nothing_at_all);
    // Width index 0 marks a code as absent, so char_info entries with index 0 still leave the font
    // empty.
    add("all width indices 0", TfmBuilder().widths({0, 5}).chr(10, 0).chr(200, 0), 4,
        nothing_at_all);
    add("characters only below 128", TfmBuilder().widths({0, 5}).chr(10, 1).chr(127, 1), 4,
        nothing_above);
    // Words 0-5, two header words, two of the four char_info words: the missing words
    // would read as zero.
    bad("file cut inside char_info",
        TfmBuilder().widths({0, 5}).chr(128, 1).chr(129, 1).chr(130, 1).chr(131, 1).cut(40));
    // The six length words fill bytes 0 to 23 and the two header words bytes 24 to 31, so a
    // 30-byte file stops inside the design size word.
    bad("file cut inside the header", good().cut(30));
    {
        TfmBuilder b = good();
        // Seven junk trailing bytes and a 0xFF byte in the height table still give a successful
        // run. So nothing after the width table is checked while reading.
        b.trailer = {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x12};
        b.patch(b.bytes().size() - b.trailer.size() - 12, 0xFF); // the height table
        add("corrupt data behind the widths", b, 0, ok);
    }
    return cases;
}

class ReadTfm : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTfm, ChecksTheHeaderAndTablesAndStopsWithoutCreatingFiles) {
    const ReadCase &c = GetParam();
    TempDir dir;
    write_file("t.tfm", c.tfm.bytes());
    RunResult r = run_halvaret({"t", "lo", "hi"});
    EXPECT_EQ(r.code, c.code) << r.output;
    // A successful run prints more after the character count, so the tail only has to appear
    // somewhere; a failed run must end with it.
    if (c.code == 0) {
        EXPECT_NE(r.output.find(c.output_tail), std::string::npos) << r.output;
    } else {
        EXPECT_TRUE(ends_with(r.output, c.output_tail)) << r.output;
        // After any failure the directory holds only the input, so no piece TFM or VF file was
        // created before the stop.
        EXPECT_EQ(files_in("."), std::vector<std::string>{"t.tfm"});
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, ReadTfm, ::testing::ValuesIn(read_cases()));

// What the last start_and_read left, kept when its run's state ended.
TfmInfo read_info;

// Reads the TFM and keeps what the reading leaves.
void start_and_read() {
    // The TFM is read only after start-up. read_info is copied last, while these two run objects
    // are still in scope.
    ProgramRun run;
    HalvaretRun halvaret;
    halvaret_start_up();
    read_tfm();
    read_info = *tfm;
}

// With lh 4 the two extra header words are skipped. The check sum is kept as a signed word, so -2
// comes back unchanged.
TEST(ReadTfm, KeepsHeaderWordsAndWidthsAsRead) {
    TempDir dir;
    TfmBuilder b = good().header(-2, 0x00A00000);
    b.lh = 4;
    write_file("t.tfm", b.bytes());
    RunResult r = run_halvaret({"t"}, "", start_and_read);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_info.check_sum, -2);
    EXPECT_EQ(read_info.design_size, 0x00A00000);
    EXPECT_EQ(read_info.width_count, 3);
    EXPECT_EQ(read_info.widths[1], 0x00080000);
    // Widths are kept signed: the word 0xFFF80000 reads back as -0x00080000.
    EXPECT_EQ(read_info.widths[2], -0x00080000);
    EXPECT_EQ(read_info.width_index[65], 1);
    EXPECT_EQ(read_info.width_index[200], 2);
    // Codes without a char_info entry, below bc (64) or above ec (201), read as width index 0.
    EXPECT_EQ(read_info.width_index[64], 0);
    EXPECT_EQ(read_info.width_index[201], 0);
}

struct RangeCase {
    std::vector<int> codes;
    int low_count, high_count, low_first, low_last, high_first, high_last;
};

void PrintTo(const RangeCase &c, std::ostream *os) {
    for (int code : c.codes)
        *os << code << ' ';
}

class HalfRanges : public ::testing::TestWithParam<RangeCase> {};

// An empty half is reported as first 1 and last 0, as the case with only codes 128 and 129 shows.
TEST_P(HalfRanges, RunFromTheLowestToTheHighestExistingCode) {
    const RangeCase &c = GetParam();
    TempDir dir;
    TfmBuilder b = TfmBuilder().widths({0, 0x00010000});
    for (int code : c.codes)
        b.chr(code, 1);
    write_file("t.tfm", b.bytes());
    RunResult r = run_halvaret({"t"}, "", start_and_read);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("This font contains " + std::to_string(c.low_count) + "+" +
                            std::to_string(c.high_count) + " characters\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(read_info.low_count, c.low_count);
    EXPECT_EQ(read_info.high_count, c.high_count);
    EXPECT_EQ(read_info.low_first, c.low_first);
    EXPECT_EQ(read_info.low_last, c.low_last);
    EXPECT_EQ(read_info.high_first, c.high_first);
    EXPECT_EQ(read_info.high_last, c.high_last);
}

// The case {127, 128} checks the boundary: 127 is lower and 128 upper. The last case has five
// lower codes spanning 0 to 127 and three upper ones spanning 128 to 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, HalfRanges,
    ::testing::Values(RangeCase{{0, 255}, 1, 1, 0, 0, 255, 255},
                      RangeCase{{128, 129}, 0, 2, 1, 0, 128, 129},
                      RangeCase{{3, 7, 130, 200}, 2, 2, 3, 7, 130, 200},
                      RangeCase{{127, 128}, 1, 1, 127, 127, 128, 128},
                      RangeCase{{0, 1, 2, 126, 127, 128, 254, 255}, 5, 3, 0, 127, 128, 255}));

struct NameCase {
    std::vector<std::string> args;
    std::string file; // the file holding the font
    std::string output_tail;
    int code;
};

class InputName : public ::testing::TestWithParam<NameCase> {};

// The directories sub and sub.tfm exist in every case. So a name can point into sub, or at a
// directory that carries the default extension.
TEST_P(InputName, GetsTheDefaultExtensionOnlyWhenItHasNone) {
    const NameCase &c = GetParam();
    TempDir dir;
    std::filesystem::create_directory("sub");
    std::filesystem::create_directory("sub.tfm");
    write_file(c.file, good().bytes());
    RunResult r = run_halvaret(c.args, "", start_and_read);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(ends_with(r.output, c.output_tail)) << r.output;
}

// A backslash works as a separator and -v may precede the name. A bare t is looked for only as
// t.tfm. A name with an extension is looked for exactly as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputName,
    ::testing::Values(NameCase{{"t"}, "t.tfm", "1+1 characters\n", 0},
                      NameCase{{"t.xyz"}, "t.xyz", "1+1 characters\n", 0},
                      NameCase{{"-v", "sub\\t"}, "sub/t.tfm", "1+1 characters\n", 0},
                      NameCase{{"t"}, "t.xyz", "! File t.tfm not found\n", 4},
                      NameCase{{"sub/t.xyz"}, "t.xyz", "! File sub/t.xyz not found\n", 4},
                      // A directory is not a font file.
                      NameCase{{"sub"}, "sub.tfm/x", "! File sub.tfm not found\n", 4}));

// The empty reply to the input-name prompt makes the program print the usage line. It then ends
// with code 0 and writes nothing.
TEST(StartUp, WithoutAnInputNameShowsTheUsageLineAndEndsWithCodeZero) {
    TempDir dir;
    RunResult r = run_halvaret({}, "\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "This is Halvaret, Version 1.1/Quorin 2.2\n"
                        "Input file [.tfm]: Usage:  Halvaret [<tfm> [<lo> [<hi> [<out>]]]]\n");
    EXPECT_TRUE(files_in(".").empty());
}

} // namespace
