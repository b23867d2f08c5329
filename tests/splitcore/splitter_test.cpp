// The splitters' readers and writers, find_local_font, and the driver's start-up.
#include "front_end.h"
#include "host.h"
#include "split_driver.h"
#include "splitter.h"
#include "start_up.h"
#include "test_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

void no_pass() {}

const SplitterProgram test_program = test_splitter(false, no_pass);

// A split of test_program with the names of a run, for the length of a test.
struct TestSplit {
    ProgramRun run;
    SplitRun split{test_program};
};

// Creates `count` outputs o1.gf, o2.gf, ... in the current directory.
void create_outputs(int count) {
    for (int k = 1; k <= count; ++k) {
        sp->local_font_count = static_cast<std::int8_t>(k);
        open_output("o" + std::to_string(k) + ".gf");
    }
}

void close_outputs() {
    for (int k = 1; k <= sp->local_font_count; ++k)
        font_close(sp->font_files[k]);
    host_commit_outputs();
}

TEST(Writers, ValuesAreCutAndOrderedMostSignificantFirst) {
    TempDir dir;
    TestSplit split;
    create_outputs(1);
    sp->cur_output = 1;
    out_byte(300);
    out_quad(-2);
    out_trio(0x01020304);
    out_quad(-1);
    close_outputs();
    EXPECT_EQ(read_file("o1.gf"), (Bytes{44, 255, 255, 255, 254, 2, 3, 4, 255, 255, 255, 255}));
}

TEST(Writers, TargetZeroBeforeAnyOutputWritesNothing) {
    TempDir dir;
    TestSplit split;
    create_outputs(0);
    sp->cur_output = 0;
    out_byte(1); // addresses outputs 1..0: none, and font_files[0] is never touched
    out_quad(1);
    EXPECT_EQ(sp->font_files[0].mode, 0);
    EXPECT_EQ(sp->font_files[1].mode, 0);
}

TEST(Writers, TargetZeroAddressesEveryOutputAndKOnlyOutputK) {
    TempDir dir;
    TestSplit split;
    create_outputs(3);
    sp->cur_output = 0;
    out_byte(7);
    sp->cur_output = 2;
    out_quad(0x0A0B0C0D);
    sp->cur_output = 0;
    out_trio(0x112233);
    close_outputs();
    EXPECT_EQ(read_file("o1.gf"), (Bytes{7, 0x11, 0x22, 0x33}));
    EXPECT_EQ(read_file("o2.gf"), (Bytes{7, 10, 11, 12, 13, 0x11, 0x22, 0x33}));
    EXPECT_EQ(read_file("o3.gf"), (Bytes{7, 0x11, 0x22, 0x33}));
}

// Reads a VF file's bytes through the readers in a program run, reporting each value.
void read_values() {
    TestSplit split;
    font_assign(sp->vf_file, "r.vf");
    ASSERT_TRUE(font_open_read(sp->vf_file));
    con_write(std::to_string(vf_quad()) + " ");
    con_write(std::to_string(vf_trio()) + " ");
    con_write(std::to_string(vf_pair()) + " ");
    con_write(std::to_string(vf_trio()) + " ");
    con_write(std::to_string(vf_pair()) + " ");
    con_write(std::to_string(vf_byte()) + " ");
    con_write(std::to_string(vf_byte()));
}

TEST(Readers, ValuesAndReadingOnPastTheEnd) {
    TempDir dir;
    // quad -2, trio 16777215, pair 258, trio 0x808080, then one byte left for the pair.
    write_file("r.vf", {255, 255, 255, 254, 255, 255, 255, 1, 2, 128, 128, 128, 9});
    EXPECT_EQ(host_run_in_memory(HostSetup{}, read_values), 4);
    // The pair over the last byte reads it times 256; then vf_byte meets the end.
    EXPECT_EQ(host_take_output(),
              "-2 16777215 258 8421504 2304  Bad VF file! (use VFtoVP for details)\n");
}

// ---- The comment and the specials: one pass's reading, the same for GF and PK.

// The bytes the input font holds for one run of the core; read as the input i.gf with one
// output o1.gf open.
Bytes input_font;

// Opens the input and output 1, runs `read` on them and closes the output.
void on_input(void (*read)()) {
    TestSplit split;
    create_outputs(1);
    build_code_of_char();
    write_file("i.gf", input_font);
    font_assign(sp->font_files[0], "i.gf");
    ASSERT_TRUE(font_open_read(sp->font_files[0]));
    sp->cur_output = 0;
    read();
    close_outputs();
}

const std::string bad_input = " Bad GF file! (use GFtype for details)\n";

struct CommentCase {
    const char *name;
    Bytes after_id;      // the comment's length byte and bytes, as the preamble has them
    int code;            // of the run
    std::string console; // "GF file: '...'" and what follows it
    std::string written; // the output's comment, behind its length byte ("": no output)
};

void PrintTo(const CommentCase &c, std::ostream *os) {
    *os << c.name;
}

Bytes with_length(const std::string &comment) {
    Bytes b{static_cast<std::uint8_t>(comment.size())};
    b.insert(b.end(), comment.begin(), comment.end());
    return b;
}

std::vector<CommentCase> comment_cases() {
    const std::string prefix = "Halvora 1.1 output from ";
    const std::string short_prefix = "Halvora 1.1 output";
    const std::string comment_240 = "W" + std::string(238, 'c') + "Z";
    const std::string blank_232 = "   " + std::string(232, 'k');
    auto shown = [](const std::string &c) { return "GF file: '" + c + "'\n"; };
    return {
        {"Kept", with_length("abc"), 0, shown("abc"), prefix + "abc"},
        {"EmptyGetsTheShortPrefix", with_length(""), 0, shown(""), short_prefix},
        {"BlankGetsTheShortPrefix", with_length("   "), 0, shown(""), short_prefix},
        {"LeadingBlankSkipped", with_length(" abc"), 0, shown("abc"), prefix + "abc"},
        {"Comment231Kept", with_length(std::string(231, 'q')), 0, shown(std::string(231, 'q')),
         prefix + std::string(231, 'q')},
        {"Comment240CutTo231", with_length(comment_240), 0, shown(comment_240),
         prefix + comment_240.substr(0, 231)},
        {"Comment232AfterBlanksCutTo231", with_length(blank_232), 0, shown(blank_232.substr(3)),
         prefix + blank_232.substr(3, 231)},
        {"BytesOutsidePrintableShownAsQuestionMarksAndKept", with_length("a\x01\x7f\xc8z"), 0,
         shown("a? ?z"), prefix + "a\x01\x7f\xc8z"},
        {"EndsInComment", {5, 'a', 'b'}, 4, "GF file: 'ab" + bad_input, ""},
        {"EndsInLeadingBlanks", {5, ' ', ' '}, 4, bad_input, ""},
    };
}

class Comment : public ::testing::TestWithParam<CommentCase> {
  protected:
    TempDir dir;
};

// The comment goes to every output behind the program's prefix, cut so that the whole stays
// within 255 characters; an empty or blank one leaves the short prefix alone. The console
// shows it without its leading blanks.
TEST_P(Comment, IsRewrittenBehindThePrefix) {
    const CommentCase &c = GetParam();
    input_font = c.after_id;
    EXPECT_EQ(host_run_in_memory(HostSetup{}, [] { on_input(rewrite_comment); }), c.code);
    EXPECT_EQ(host_take_output(), c.console);
    if (c.written.empty()) {
        EXPECT_EQ(files_in("."), std::vector<std::string>{"i.gf"});
    } else {
        ASSERT_LE(c.written.size(), 255u);
        Bytes expected{static_cast<std::uint8_t>(c.written.size())};
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        EXPECT_EQ(read_file("o1.gf"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Comment, ::testing::ValuesIn(comment_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The commands of the specials as GF codes them; the core takes the command and its count
// of length bytes from the pass.
constexpr std::uint8_t xxx1 = 239, yyy = 243;
// Ends the specials of a case; then comes one byte the reading must land on.
constexpr std::uint8_t end_mark = 0;

// xxx1..xxx4 by `length_bytes`, with `data`.
Bytes xxx(const std::string &data, int length_bytes = 1) {
    Bytes b{static_cast<std::uint8_t>(xxx1 + length_bytes - 1)};
    for (int i = length_bytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// A special of `total` bytes, command and length included.
Bytes xxx_total(int total) {
    return xxx(std::string(static_cast<std::size_t>(total - 3), 's'), 2);
}
Bytes yyy_of(std::uint32_t v) {
    return {yyy, static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Collects the specials up to end_mark, writes the kept ones to output 1 and shows the byte
// after the mark.
void collect_specials() {
    clear_specials();
    for (int command = in_byte(); command != end_mark; command = in_byte()) {
        if (command == yyy)
            collect_special(command, 0);
        else if (command >= xxx1 && command < xxx1 + 4)
            collect_special(command, command - xxx1 + 1);
        else
            con_line("not a special: " + std::to_string(command));
    }
    write_kept_specials();
    con_line("then " + std::to_string(in_byte()));
}

struct SpecialsCase {
    const char *name;
    Bytes specials;
    Bytes kept;
};

void PrintTo(const SpecialsCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<SpecialsCase> specials_cases() {
    const Bytes ab = xxx("ab");
    return {
        {"OfEveryLengthSize", cat({xxx("w", 3), xxx("", 4), xxx("x", 2), yyy_of(5)}),
         cat({xxx("w", 3), xxx("", 4), xxx("x", 2), yyy_of(5)})},
        {"Of1999BytesAreKept", cat({xxx_total(1994), yyy_of(1)}),
         cat({xxx_total(1994), yyy_of(1)})},
        {"OneOf1999BytesIsKept", xxx_total(1999), xxx_total(1999)},
        {"TheSpecialThatReaches2000BytesAndLaterOnesAreDropped",
         cat({xxx_total(1995), yyy_of(1), xxx("x")}), xxx_total(1995)},
        {"OneOf2000BytesIsDropped", xxx_total(2000), {}},
        {"AfterKeptOnes", cat({ab, xxx_total(1996), yyy_of(2)}), ab},
        {"LongOnesAreDroppedWithTheirData", cat({xxx(std::string(70000, 'd'), 4), yyy_of(1)}), {}},
        {"ALongOneDropsTheLaterShortOnes", cat({ab, xxx(std::string(9000, 'e'), 3), xxx("c")}), ab},
    };
}

class Specials : public ::testing::TestWithParam<SpecialsCase> {
  protected:
    TempDir dir;
};

// Specials are kept while they total less than 2000 bytes; the one that reaches 2000 and
// every later one are dropped, their data read through.
TEST_P(Specials, AreKeptBelow2000Bytes) {
    const SpecialsCase &c = GetParam();
    input_font = cat({c.specials, {end_mark, 'E'}});
    EXPECT_EQ(host_run_in_memory(HostSetup{}, [] { on_input(collect_specials); }), 0);
    EXPECT_EQ(host_take_output(), "then 69\n");
    EXPECT_EQ(read_file("o1.gf"), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, Specials, ::testing::ValuesIn(specials_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Specials, EndOfFileInsideTheDataIsBadInput) {
    TempDir dir;
    input_font = {xxx1 + 1, 0, 9, 'a'};
    EXPECT_EQ(host_run_in_memory(HostSetup{}, [] { on_input(collect_specials); }), 4);
    EXPECT_EQ(host_take_output(), bad_input);
    EXPECT_EQ(files_in("."), std::vector<std::string>{"i.gf"});
}

TEST(Driver, EmptyAnswerGivesTheUsageLineOnly) {
    HostSetup setup;
    setup.input = "\n";
    EXPECT_EQ(host_run_in_memory(setup, [] { run_splitter(test_program); }), 0);
    EXPECT_EQ(host_take_output(),
              "This is Testsplit\nInput file [.gf]: Usage:  Testsplit [<gf> [<out>]]\n");
}

TEST(Driver, MissingSplitMapIsNamedAfterTheInputBaseName) {
    TempDir dir;
    HostSetup setup;
    setup.args = {"d:\\gf\\cmr10"};
    EXPECT_EQ(host_run_in_memory(setup, [] { run_splitter(test_program); }), 4);
    std::string out = host_take_output();
    EXPECT_NE(out.find("\n! File cmr10.vf not found\n"), std::string::npos) << out;
}

} // namespace
