// The TFM pieces: names from the command line and the console, the width renumbering,
// the check sum and word layout of a piece, and the files a piece must never replace.
#include "halvaret.h"
#include "halvaret_run.h"
#include "test_support.h"
#include "tfm_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Codes 0 and 128 in two_halves give each half one character, so the ranges in the prompts are 0-0
// and 128-128.
const std::string lower_prompt = "TFM file name for characters 0-0: ";
const std::string upper_prompt = "TFM file name for characters 128-128: ";
// It starts with a line end because the prompt before it is left unfinished when the console runs
// out.
const std::string console_ended = "\n! No more console input: the name of a TFM piece is missing\n";

// One character in each half, code 0 and code 128.
TfmBuilder two_halves() {
    // Both characters use width index 1, the only non-zero width, so each piece keeps two width
    // words.
    return TfmBuilder().widths({0, 0x00080000}).chr(0, 1).chr(128, 1);
}

std::size_t count_of(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string written_line(const std::string &range, const std::string &name) {
    return "TFM data for characters " + range + " written to " + name + ".tfm\n";
}

// ---- Piece names typed on the console.

struct ConsoleCase {
    const char *what;
    std::string input;
    int lower_prompts, upper_prompts;
    // code is the expected exit code; lower_prompts and upper_prompts count how often each prompt
    // is printed, since an empty line can make a prompt repeat.
    int code;
    std::string lower_name, upper_name; // empty: no piece reported
    std::string output_tail;
};

void PrintTo(const ConsoleCase &c, std::ostream *os) {
    *os << c.what;
}

class ConsoleNames : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleNames, ScanTheTypedLines) {
    const ConsoleCase &c = GetParam();
    TempDir dir;
    write_file("t.tfm", two_halves().bytes());
    // Only the input name is on the command line, so both piece names come from the console text
    // of the case.
    RunResult r = run_halvaret({"t"}, c.input);
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_EQ(count_of(r.output, lower_prompt), static_cast<std::size_t>(c.lower_prompts))
        << r.output;
    EXPECT_EQ(count_of(r.output, upper_prompt), static_cast<std::size_t>(c.upper_prompts))
        << r.output;
    if (!c.lower_name.empty()) {
        EXPECT_NE(r.output.find(written_line("0-0", c.lower_name)), std::string::npos) << r.output;
        // A piece takes its name only when the whole run succeeds.
        EXPECT_EQ(fs::exists(c.lower_name + ".tfm"), c.code == 0);
    }
    if (!c.upper_name.empty()) {
        EXPECT_NE(r.output.find(written_line("128-128", c.upper_name)), std::string::npos)
            << r.output;
        // A piece takes its name only when the whole run succeeds.
        EXPECT_EQ(fs::exists(c.upper_name + ".tfm"), c.code == 0);
    }
    EXPECT_TRUE(ends_with(r.output, c.output_tail)) << r.output;
}

// The VF size for pieces named abc and xyz; other names change it, as the argument cases with a
// and aaaaaxyz show.
const std::string vf_line = "84 bytes written to VF file\n";

// Worked line split: "abc" plus 76 blanks is 79 characters, so the lower prompt reads only that
// much and the leftover "xyz" answers the upper prompt. In a shorter line a blank, tab or code
// from 127 up ends the name and the rest of the line is dropped. A line of three blanks still
// counts as an answer, fails as a name with code 4, and the upper prompt never appears.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleNames,
    ::testing::Values(
        ConsoleCase{"leading blanks are skipped, the rest after a blank ignored",
                    "  abc def\nxyz\n", 1, 1, 0, "abc", "xyz", vf_line},
        ConsoleCase{"a tab ends the name", "ab\tc\nxyz\n", 1, 1, 0, "ab", "xyz", vf_line},
        ConsoleCase{"a code above 126 ends the name", "ab\xC8z\nxyz\n", 1, 1, 0, "ab", "xyz",
                    vf_line},
        ConsoleCase{"code 127 ends the name", "ab\x7Fz\nxyz\n", 1, 1, 0, "ab", "xyz", vf_line},
        ConsoleCase{"an empty line at the first prompt is taken without a new prompt",
                    "\nabc\nxyz\n", 1, 1, 0, "abc", "xyz", vf_line},
        ConsoleCase{"a second empty line at the first prompt asks again", "\n\nabc\nxyz\n", 2, 1, 0,
                    "abc", "xyz", vf_line},
        ConsoleCase{"an empty line at a later prompt asks again", "abc\n\nxyz\n", 1, 2, 0, "abc",
                    "xyz", vf_line},
        ConsoleCase{"lines ending in CR LF", "abc\r\n\r\nxyz\r\n", 1, 2, 0, "abc", "xyz", vf_line},
        ConsoleCase{"the last line without a line end", "abc\nxyz", 1, 1, 0, "abc", "xyz", vf_line},
        ConsoleCase{"the rest of a line over 79 characters answers the next prompt",
                    "abc" + std::string(76, ' ') + "xyz\n", 1, 1, 0, "abc", "xyz", vf_line},
        ConsoleCase{"a line of blanks is an answer, and a bad name", "   \nxyz\n", 1, 0, 4, "", "",
                    lower_prompt + " Bad output file name"},
        ConsoleCase{"the console ends before the first name", "", 1, 0, 4, "", "",
                    lower_prompt + console_ended},
        ConsoleCase{"the console ends before the second name", "abc\n", 1, 1, 4, "abc", "",
                    upper_prompt + console_ended},
        ConsoleCase{"the console ends after an empty line", "abc\n\n", 1, 2, 4, "abc", "",
                    upper_prompt + console_ended}));

// With no arguments the console gives the input name, an empty output path and then the piece
// names.
TEST(ConsoleNames, AfterTheInputAndOutputPromptsNothingIsPending) {
    TempDir dir;
    write_file("t.tfm", two_halves().bytes());
    // Input name, empty output path, then an empty line that the first piece prompt
    // takes without asking again.
    RunResult r = run_halvaret({}, "t\n\n\nabc\nxyz\n");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Input file [.tfm]: Output path [.\\]: "), std::string::npos)
        << r.output;
    EXPECT_EQ(count_of(r.output, lower_prompt), 1u) << r.output;
    EXPECT_EQ(count_of(r.output, upper_prompt), 1u) << r.output;
    EXPECT_TRUE(ends_with(r.output, lower_prompt + written_line("0-0", "abc") + upper_prompt +
                                        written_line("128-128", "xyz") + vf_line))
        << r.output;
}

// With only code 128 the lower range is empty and printed as 1-0; its prompt still takes the line
// of blanks, but no bad-name error follows and no lower piece is written.
TEST(ConsoleNames, AHalfWithoutCharactersNeverTestsItsName) {
    TempDir dir;
    write_file("t.tfm", TfmBuilder().widths({0, 0x00080000}).chr(128, 1).bytes());
    RunResult r = run_halvaret({"t"}, "   \nxyz\n");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(
        r.output.find("TFM file name for characters 1-0: TFM file name for characters 128-128: "
                      "TFM data for characters 128-128 written to xyz.tfm\n"),
        std::string::npos)
        << r.output;
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"t.tfm", "t.vf", "xyz.tfm"}));
}

// ---- Piece names on the command line.

struct ArgCase {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string lower_name; // as reported; empty: not reported
    std::string output_tail;
};

void PrintTo(const ArgCase &c, std::ostream *os) {
    *os << c.what;
}

class ArgumentNames : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentNames, AreScannedLikeConsoleLines) {
    const ArgCase &c = GetParam();
    TempDir dir;
    write_file("t.tfm", two_halves().bytes());
    RunResult r = run_halvaret(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << r.output;
    if (!c.lower_name.empty()) {
        EXPECT_NE(r.output.find(written_line("0-0", c.lower_name)), std::string::npos) << r.output;
    }
    EXPECT_TRUE(ends_with(r.output, c.output_tail)) << r.output;
}

// With -v first, the piece names are still the words after t, so options take no position. An
// empty argument counts as no name and the prompt reads abc. The long argument has 84 characters:
// cut to 79 it keeps 76 a's and xyz and loses bcdef, so the reported name ends in xyz and the VF
// file becomes 88 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentNames,
    ::testing::Values(
        ArgCase{"both names given: no prompt",
                {"t", "abc", "xyz"},
                "",
                0,
                "abc",
                written_line("128-128", "xyz") + vf_line},
        ArgCase{
            "leading blanks and a second word", {"t", "  abc def", "xyz"}, "", 0, "abc", vf_line},
        ArgCase{"a tab ends the name",
                {"t", "a\tb", "xyz"},
                "",
                0,
                "a",
                "80 bytes written to VF file\n"},
        ArgCase{
            "an empty argument leads to the prompt", {"t", "", "xyz"}, "abc\n", 0, "abc", vf_line},
        ArgCase{"options before the input name shift the positions",
                {"-v", "t", "abc", "xyz"},
                "",
                0,
                "abc",
                vf_line},
        ArgCase{"an argument of blanks is a bad name",
                {"t", "   ", "xyz"},
                "",
                4,
                "",
                "This font contains 1+1 characters\n Bad output file name"},
        // The cut comes first: the shortened base ends in the 77th to 79th characters.
        ArgCase{"an argument over 79 characters is cut",
                {"t", std::string(76, 'a') + "xyz" + "bcdef", "xyz"},
                "",
                0,
                "aaaaaxyz",
                written_line("128-128", "xyz") + "88 bytes written to VF file\n"}));

TEST(ArgumentNames, APieceNameThatMakesTheDirectoryTooLongIsRefused) {
    TempDir dir;
    write_file("t.tfm", two_halves().bytes());
    std::string out_dir(66, 'd');
    fs::create_directories(out_dir + "/zz");
    // 67 + 10 characters leave room for ".t" of ".tfm". The directory part of the piece's
    // name, out_dir/zz/, has 70 characters; cut to 67 it would drop "zz/" and write the
    // piece into out_dir, so the piece cannot be created.
    RunResult r = run_halvaret({"t", "zz/abcdefg", "xyz", out_dir + "/"});
    EXPECT_EQ(r.code, 4) << r.output;
    // The refused name, out_dir/zz/abcdefg.t, is 67 plus 12 characters: the full name cut to 79.
    EXPECT_TRUE(ends_with(r.output, "! Unable to open output file " + out_dir + "/zz/abcdefg.t\n"))
        << r.output;
    // Nothing was written in zz, and out_dir holds only the VF file and zz, so no piece landed in
    // the shortened directory.
    EXPECT_TRUE(files_in(out_dir + "/zz").empty());
    for (const std::string &name : files_in(out_dir))
        EXPECT_TRUE(name == "t.vf" || name == "zz") << name;
}

// Here out_dir/zz is absent and out_dir/abcdefg.t is a directory; the message still gives the
// 79-character cut name with zz/, not the path the shortened directory would give.
TEST(ArgumentNames, APieceThatCannotBeCreatedIsReportedWithItsCutName) {
    TempDir dir;
    write_file("t.tfm", two_halves().bytes());
    std::string out_dir(66, 'd');
    fs::create_directories(out_dir + "/abcdefg.t");
    RunResult r = run_halvaret({"t", "zz/abcdefg", "xyz", out_dir + "/"});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(ends_with(r.output, "! Unable to open output file " + out_dir + "/zz/abcdefg.t\n"))
        << r.output;
}

// ---- Check sums and layout of the pieces.

TEST(PieceCheckSum, WorkedExamples) {
    TempDir dir;
    // Code 0 is in the lower half, codes 128 and 130 in the upper one; 130 uses the negative width
    // at index 2.
    write_file(
        "t.tfm",
        TfmBuilder().widths({0, 0x00080000, 0xFFF80000}).chr(0, 1).chr(128, 1).chr(130, 2).bytes());
    RunResult r = run_halvaret({"t", "lo", "hi"});
    ASSERT_EQ(r.code, 0) << r.output;
    Bytes lo = read_file("lo.tfm"), hi = read_file("hi.tfm");
    ASSERT_GE(lo.size(), 32u);
    ASSERT_GE(hi.size(), 32u);
    // Bytes 24 to 27 are word 6, the first header word, where the piece's check sum sits; its
    // value is pinned byte by byte.
    EXPECT_EQ(Bytes(lo.begin() + 24, lo.begin() + 28), (Bytes{9, 99, 74, 142}));
    EXPECT_EQ(word_at(hi, 1), 0x00000002u); // bc 0, ec 2
    EXPECT_EQ(Bytes(hi.begin() + 24, hi.begin() + 28), (Bytes{139, 48, 10, 120}));
}

TEST(PieceLayout, KeepsOnlyTheUsedWidthsInTheirInputOrder) {
    TempDir dir;
    // The lower half of mixed_font uses widths 2 and 4 and its upper half widths 1 and 3, so each
    // piece keeps two of the four non-zero widths.
    write_file("t.tfm", mixed_font(0x0BADF00D, 0x00A00000).bytes());
    RunResult r = run_halvaret({"t", "lo", "hi"});
    ASSERT_EQ(r.code, 0) << r.output;
    Bytes lo = read_file("lo.tfm"), hi = read_file("hi.tfm");
    ASSERT_GE(lo.size(), 28u);
    ASSERT_GE(hi.size(), 28u);
    // The check sums are the pieces' own (their values are pinned by the worked examples).
    auto lo_cs = static_cast<std::int32_t>(word_at(lo, 6));
    auto hi_cs = static_cast<std::int32_t>(word_at(hi, 6));
    EXPECT_NE(lo_cs, 0x0BADF00D);
    EXPECT_NE(lo_cs, hi_cs);
    // Lower widths 0x20000 and 0x40000 become indices 1 and 2; codes 3 and 5 share index 1, and
    // the skipped codes 4 and 6 get zero char_info words as in the builder.
    EXPECT_EQ(lo, TfmBuilder()
                      .header(lo_cs, 0x00A00000)
                      .widths({0, 0x00020000, 0x00040000})
                      .chr(3, 1)
                      .chr(5, 1)
                      .chr(7, 2)
                      .bytes());
    // The upper piece keeps index 1 (0x10000) before index 3 (0xFFFF0000) in input order, though
    // code 130 comes first; 130, 131 and 200 become 2, 3 and 72.
    EXPECT_EQ(hi, TfmBuilder()
                      .header(hi_cs, 0x00A00000)
                      .widths({0, 0x00010000, 0xFFFF0000})
                      .chr(2, 2)
                      .chr(3, 1)
                      .chr(72, 2)
                      .bytes());
    EXPECT_EQ(word_at(hi, 1), 0x00020048u); // bc 2, ec 72
}

// Upper codes 128 to 255 take width indices 1 to 128, each its own width, so the upper piece keeps
// all 128 plus the zero at index 0.
TEST(PieceLayout, AHalfUsingEveryWidthHas129) {
    TempDir dir;
    TfmBuilder in = TfmBuilder();
    in.width_words = {0};
    for (int k = 1; k <= 128; ++k)
        in.width_words.push_back(static_cast<std::uint32_t>(k) << 8);
    in.width_words.push_back(0x00FF0000); // a width no piece uses
    for (int c = 128; c <= 255; ++c)
        in.chr(c, c - 127);
    write_file("t.tfm", in.bytes());
    RunResult r = run_halvaret({"t", "lo", "hi"});
    ASSERT_EQ(r.code, 0) << r.output;
    Bytes hi = read_file("hi.tfm");
    // In words: 6 for the first block, 2 header words, 128 char_info, 129 widths and 3 zero
    // tables, 268 words or 1072 bytes.
    ASSERT_EQ(hi.size(), 4u * (6 + 2 + 128 + 129 + 3));
    // Word 0 holds lf in its high half and lh in its low half; 127 + 129 + 12 is the same 268.
    EXPECT_EQ(word_at(hi, 0), static_cast<std::uint32_t>((127 + 129 + 12) << 16 | 2));
    EXPECT_EQ(word_at(hi, 2), static_cast<std::uint32_t>(129 << 16 | 1));
    // Words 0 to 7 are the first block and header and 8 to 135 the char_info words, so the widths
    // run from 136 to 264, the last being code 255's width, 128 << 8.
    EXPECT_EQ(word_at(hi, 8 + 128 + 128), 128u << 8); // the last width
    // The lower half is empty, so no lower piece is created.
    EXPECT_FALSE(fs::exists("lo.tfm"));
}

// ---- Files a piece must never replace.

struct ClashCase {
    const char *what;
    std::vector<std::string> args;
    void (*prepare)();
    std::string refused; // the name in the message
};

void PrintTo(const ClashCase &c, std::ostream *os) {
    *os << c.what;
}

class PieceClash : public ::testing::TestWithParam<ClashCase> {};

TEST_P(PieceClash, IsRefusedBeforeTheFileIsCreated) {
    const ClashCase &c = GetParam();
    TempDir dir;
    Bytes font = two_halves().bytes();
    write_file("t.tfm", font);
    if (c.prepare) c.prepare();
    RunResult r = run_halvaret(c.args);
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(ends_with(r.output, "! Unable to open output file " + c.refused + "\n"))
        << r.output;
    EXPECT_EQ(read_file("t.tfm"), font);
    if (fs::exists("t.vf")) {
        // The VF file holds its preamble, untouched by a piece.
        Bytes vf = read_file("t.vf");
        // The VF file may be empty or start with 247, the preamble's opening byte, so no piece was
        // written into it.
        EXPECT_TRUE(vf.empty() || vf[0] == 247);
    }
    if (fs::exists("lo.tfm")) {
        Bytes lo = read_file("lo.tfm");
        ASSERT_GE(lo.size(), 4u);
        // A lower piece that exists must be whole: its length equals lf words, with lf read from
        // the high half of word 0.
        EXPECT_EQ(lo.size(), 4u * (word_at(lo, 0) >> 16)); // complete
    }
}

// The refused name is the one as formed, ./lo.tfm rather than lo.tfm, and in the link cases the
// names differ from the target's, so refusal must rest on the file itself, not on the spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, PieceClash,
    ::testing::Values(
        ClashCase{"the lower piece is the input", {"t", "t", "hi"}, nullptr, "t.tfm"},
        ClashCase{"the input named through a directory", {"./t.tfm", "t", "hi"}, nullptr, "t.tfm"},
        ClashCase{"a hard link to the input",
                  {"t", "h", "hi"},
                  [] { fs::create_hard_link("t.tfm", "h.tfm"); },
                  "h.tfm"},
        ClashCase{"the upper piece is the lower piece", {"t", "lo", "lo"}, nullptr, "lo.tfm"},
        ClashCase{
            "the lower piece under another spelling", {"t", "lo", "./lo"}, nullptr, "./lo.tfm"},
        ClashCase{"a link to the VF file",
                  {"t", "lo", "p"},
                  [] { fs::create_symlink("t.vf", "p.tfm"); },
                  "p.tfm"}));

// With the input named t.vf the VF file to write has the same name; the font is read, opening the
// VF file is refused, and the input survives with nothing else created.
TEST(PieceClash, TheVfFileIsNeverTheInput) {
    TempDir dir;
    Bytes font = two_halves().bytes();
    write_file("t.vf", font);
    RunResult r = run_halvaret({"t.vf", "lo", "hi"});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(ends_with(r.output, "This font contains 1+1 characters\n"
                                    "! Unable to open output file t.vf\n"))
        << r.output;
    EXPECT_EQ(read_file("t.vf"), font);
    EXPECT_EQ(files_in("."), std::vector<std::string>{"t.vf"});
}

// lo.tfm is tied to no file of the run, so it is overwritten; its new size, 56 bytes, is 6 + 2
// header + 1 char_info + 2 widths + 3 tables words.
TEST(PieceClash, AnUnrelatedFileOfThatNameIsReplaced) {
    TempDir dir;
    write_file("t.tfm", two_halves().bytes());
    write_file("lo.tfm", Bytes(4000, 0xAA));
    RunResult r = run_halvaret({"t", "lo", "hi"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file("lo.tfm").size(), 4u * (6 + 2 + 1 + 2 + 3));
}

} // namespace
