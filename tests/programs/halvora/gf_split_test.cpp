// The GF split pass on small GF files built in the test: where specials and no_op go, the
// new comment, boc and boc1 rewriting, duplicates, an output without characters, and every
// refusal with its message.
#include "font_file.h"
#include "gf_builder.h"
#include "halvora.h"
#include "host.h"
#include "split_run.h"
#include "test_support.h"
#include "vf_builder.h"
#include "vf_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::append_sparse;
using testing_support::Bytes;
using testing_support::files_in;
using testing_support::GfBuilder;
using testing_support::hex;
using testing_support::read_file;
using testing_support::run_split;
using testing_support::run_split_on_files;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::VfBuilder;
using testing_support::write_file;

constexpr std::int32_t design_size = 10 << 20;
constexpr std::int32_t map_checksum = 0x5A5A0001;
constexpr std::int32_t lo_checksum = 0x10203040;
constexpr std::int32_t hi_checksum = 0x50607080;
constexpr std::int32_t empty_checksum = 0x0E0E0E0E;
constexpr std::int32_t hppp = 0x0006A000;
constexpr std::int32_t vppp = 0x0006B000;

// Character A: input code 65, new code 33 in output 1 ("lo"), written with boc.
// Character B: input code 200, new code 72 in output 2 ("hi"), written with boc1.
constexpr int code_a = 65, new_a = 33;
constexpr int code_b = 200, new_b = 72;
constexpr std::int32_t width_a = 0x0B1234;
constexpr std::int32_t width_b = 0x0C8000;
constexpr std::int32_t dx_a = 0x00310000;
constexpr int dm_b = 7;

const std::string prefix = "Halvora 1.1 output from ";
const std::string empty_comment = "Halvora 1.1 output";

Bytes split_map(bool with_empty_font = false) {
    VfBuilder vf;
    vf.pre("split", map_checksum, design_size)
        .fnt_def1(0, lo_checksum, "lo")
        .fnt_def1(1, hi_checksum, "hi");
    if (with_empty_font) vf.fnt_def1(2, empty_checksum, "empty");
    vf.short_char(code_a, width_a, {new_a}).short_char(code_b, width_b, {vf_fnt_num_1, new_b});
    return vf.post().bytes;
}

// A's box is 80 by 4 pixels; its body uses paint1 and skip1, whose parameter bytes must be
// copied, and takes `inside` after its first row.
void char_a(GfBuilder &g, std::int64_t code, std::int32_t back, const Bytes &inside = {}) {
    g.boc(code, back, 0, 79, 0, 3).paint(0).paint(70).append(inside);
    g.new_row(2).paint(3).skip(1).paint(4).paint(2).eoc();
}

void char_b(GfBuilder &g, int code) {
    g.boc1(code, 4, 4, 1, 1).paint(0).paint(4).new_row(1).paint(3).eoc();
}

void post(GfBuilder &g, std::int32_t p, std::int32_t checksum) {
    g.post(p, design_size, checksum, hppp, vppp, 0, 79, 0, 3);
}

RunResult run_halvora(const Bytes &vf, const Bytes &gf) {
    return run_split(halvora_main, ".gf", vf, gf);
}

std::string report_line(const Bytes &output, int k) {
    return std::to_string(output.size()) + " bytes written to GF file " + std::to_string(k) + "\n";
}

// The output matches `expected` byte for byte, and its length is a multiple of 4.
void expect_output(const char *name, const Bytes &expected) {
    const Bytes got = read_file(name);
    EXPECT_EQ(hex(got), hex(expected)) << name;
    EXPECT_EQ(got.size() % 4, 0u) << name;
}

// GFtype reads the file to its end and finds nothing wrong: its complaints, about pointers
// among others, are lines with "!".
void expect_gftype_accepts(const char *name) {
    const auto t = testing_support::run_process("gftype", {name});
    EXPECT_EQ(t.exit_code, 0) << name << "\n" << t.output << t.errors;
    EXPECT_EQ(t.output.find('!'), std::string::npos) << name << "\n" << t.output;
    EXPECT_NE(t.output.find("altogether."), std::string::npos) << name << "\n" << t.output;
}

// ---- Where specials, no_op and the comment go.

struct Scenario {
    const char *name = "";
    std::string comment{};
    Bytes before_a{}, inside_a{}, before_b{}, before_post{}, among_locators{};
    // What the outputs hold and the console shows.
    std::string new_comment{};
    std::optional<std::string> shown{}; // the comment itself when not given
    Bytes kept_before_a{}, kept_before_b{}, kept_before_post{};
};

void PrintTo(const Scenario &s, std::ostream *os) {
    *os << s.name;
}

struct Files {
    Bytes gf, lo, hi;
};

// The input and the two outputs of a scenario: A, then B, then post and their locators.
Files build(const Scenario &s) {
    Files f;
    GfBuilder in;
    in.pre(s.comment).append(s.before_a);
    const std::int32_t in_a = in.at();
    char_a(in, code_a, -1, s.inside_a);
    in.append(s.before_b);
    const std::int32_t in_b = in.at();
    char_b(in, code_b);
    const std::int32_t in_end = in.at();
    in.append(s.before_post);
    const std::int32_t in_post = in.at();
    post(in, in_end, map_checksum);
    in.char_loc(code_a, dx_a, 0, width_a, in_a).append(s.among_locators);
    in.char_loc0(code_b, dm_b, width_b, in_b).post_post(in_post);
    f.gf = in.bytes;

    GfBuilder lo;
    lo.pre(s.new_comment);
    const std::int32_t lo_a = lo.at();
    lo.append(s.kept_before_a);
    char_a(lo, new_a, -1, s.inside_a);
    const std::int32_t lo_end = lo.at();
    lo.append(s.kept_before_post);
    const std::int32_t lo_post = lo.at();
    post(lo, lo_end, lo_checksum);
    lo.char_loc(new_a, dx_a, 0, width_a, lo_a).post_post(lo_post);
    f.lo = lo.bytes;

    GfBuilder hi;
    hi.pre(s.new_comment);
    const std::int32_t hi_b = hi.at();
    hi.append(s.kept_before_b);
    char_b(hi, new_b);
    const std::int32_t hi_end = hi.at();
    hi.append(s.kept_before_post);
    const std::int32_t hi_post = hi.at();
    post(hi, hi_end, hi_checksum);
    hi.char_loc0(new_b, dm_b, width_b, hi_b).post_post(hi_post);
    f.hi = hi.bytes;
    return f;
}

std::vector<Scenario> scenarios() {
    const Bytes ab_yyy = GfBuilder().xxx("ab").yyy(-5).bytes;
    const Bytes title = GfBuilder().xxx("title", 2).yyy(0x01020304).bytes;
    std::vector<Scenario> v;
    auto add = [&](Scenario s) {
        if (s.new_comment.empty()) s.new_comment = prefix + s.comment;
        if (!s.shown) s.shown = s.comment;
        v.push_back(std::move(s));
    };
    add({.name = "NothingBesideTheCharacters", .comment = "abc"});
    add({.name = "SpecialsAheadOfACharacterGoToItsOutputOnly",
         .comment = "abc",
         .before_a = ab_yyy,
         .before_b = title,
         .kept_before_a = ab_yyy,
         .kept_before_b = title});
    add({.name = "SpecialsAndNoOpInsideACharacterAreCopiedInPlace",
         .comment = "abc",
         .inside_a = GfBuilder().no_op().xxx("in", 3).yyy(9).no_op().bytes});
    add({.name = "SpecialsAheadOfPostGoToEveryOutput",
         .comment = "abc",
         .before_post = title,
         .kept_before_post = title});
    add({.name = "SpecialsAndNoOpAmongLocatorsAreDropped",
         .comment = "abc",
         .among_locators = GfBuilder().no_op().xxx("loc", 4).yyy(3).no_op().bytes});
    add({.name = "NoOpAheadOfCharactersAndPostIsDropped",
         .comment = "abc",
         .before_a = GfBuilder().no_op().xxx("ab").no_op().yyy(-5).no_op().bytes,
         .before_b = GfBuilder().no_op().bytes,
         .before_post = GfBuilder().no_op().no_op().bytes,
         .kept_before_a = ab_yyy});
    // The buffer's limit is the core's; here each character and post count their specials
    // afresh, so three totals of 1999 bytes are all kept.
    add({.name = "SpecialsAreCountedAfreshAheadOfEachCharacterAndPost",
         .comment = "abc",
         .before_a = GfBuilder().xxx_total(1994).yyy(1).bytes,
         .before_b = GfBuilder().xxx_total(1999).bytes,
         .before_post = GfBuilder().xxx_total(1999).bytes,
         .kept_before_a = GfBuilder().xxx_total(1994).yyy(1).bytes,
         .kept_before_b = GfBuilder().xxx_total(1999).bytes,
         .kept_before_post = GfBuilder().xxx_total(1999).bytes});
    add({.name = "LongSpecialsAreDroppedAheadAndCopiedInside",
         .comment = "abc",
         .before_a = GfBuilder().xxx(std::string(70000, 'd'), 4).yyy(1).bytes,
         .inside_a = GfBuilder().xxx(std::string(70000, 'i'), 3).bytes});
    // A long body with commands of every length, shifted against the buffers of the input
    // (by the no_op dropped ahead of it): commands cross the ends of both buffers and of
    // the 64-byte steps of the scan. Runs of one-byte commands of every length up to 96
    // stand between them (paint_0, which leaves the character's box as it is), and one run
    // longer than two buffers, which is written straight from the input's buffer.
    GfBuilder mixed;
    for (int i = 0; i < 6000; ++i) {
        const int run = i == 3000 ? 2 * font_buffer_bytes + 100 : i % 97;
        for (int r = 0; r < run; ++r)
            mixed.byte(gf_paint_0);
        mixed.byte(gf_paint_0).raw({gf_paint1, 0}).raw({gf_paint1 + 1, 0, 0});
        mixed.raw({gf_paint1 + 2, 0, 0, 0}).yyy(i).no_op();
    }
    static const char *const shifted[16] = {
        "LongBodyShifted0",  "LongBodyShifted1",  "LongBodyShifted2",  "LongBodyShifted3",
        "LongBodyShifted4",  "LongBodyShifted5",  "LongBodyShifted6",  "LongBodyShifted7",
        "LongBodyShifted8",  "LongBodyShifted9",  "LongBodyShifted10", "LongBodyShifted11",
        "LongBodyShifted12", "LongBodyShifted13", "LongBodyShifted14", "LongBodyShifted15"};
    for (int shift = 0; shift < 16; ++shift)
        add({.name = shifted[shift],
             .comment = "abc",
             .before_a = Bytes(static_cast<std::size_t>(shift), gf_no_op),
             .inside_a = mixed.bytes});
    return v;
}

class GfScenario : public ::testing::TestWithParam<Scenario> {
  protected:
    TempDir dir;
};

TEST_P(GfScenario, WritesEachOutputByteForByte) {
    const Scenario &s = GetParam();
    const Files f = build(s);
    ASSERT_LE(s.new_comment.size(), 255u);
    const RunResult r = run_halvora(split_map(), f.gf);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, "GF file: '" + *s.shown + "'\n" + report_line(read_file("lo.gf"), 1) +
                             report_line(read_file("hi.gf"), 2));
    expect_output("lo.gf", f.lo);
    expect_output("hi.gf", f.hi);
    expect_gftype_accepts("lo.gf");
    expect_gftype_accepts("hi.gf");
}

INSTANTIATE_TEST_SUITE_P(Placement, GfScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Duplicates and an output without characters.

class GfSplit : public ::testing::Test {
  protected:
    TempDir dir;
};

// The second copy of A points back to the first and its locator points to the second, at
// the special kept ahead of it.
TEST_F(GfSplit, DuplicateWithBocIsCopiedWithABackPointer) {
    const Bytes dup = GfBuilder().xxx("again").bytes;
    GfBuilder in;
    in.pre("");
    char_a(in, code_a, -1);
    const std::int32_t in_a2 = in.at();
    in.append(dup);
    char_a(in, code_a, 15, GfBuilder().paint(1).bytes);
    char_b(in, code_b);
    post(in, in.at(), map_checksum);
    in.char_loc(code_a, dx_a, 0, width_a, in_a2).char_loc0(code_b, dm_b, width_b, 0).post_post(0);

    GfBuilder lo;
    lo.pre(empty_comment);
    const std::int32_t lo_a1 = lo.at();
    char_a(lo, new_a, -1);
    const std::int32_t lo_a2 = lo.at();
    lo.append(dup);
    char_a(lo, new_a, lo_a1, GfBuilder().paint(1).bytes);
    const std::int32_t lo_post = lo.at();
    post(lo, lo_post, lo_checksum);
    lo.char_loc(new_a, dx_a, 0, width_a, lo_a2).post_post(lo_post);

    const RunResult r = run_halvora(split_map(), in.bytes);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, "GF file: ''\nDuplicate character 65 in GF file\n" +
                             report_line(read_file("lo.gf"), 1) +
                             report_line(read_file("hi.gf"), 2));
    expect_output("lo.gf", lo.bytes);
    expect_gftype_accepts("lo.gf");
}

// A local font that receives no character still gets a whole file: its post points just
// past its preamble, and the specials ahead of post reach it too.
TEST_F(GfSplit, OutputWithoutCharacters) {
    const Bytes title = GfBuilder().xxx("title").bytes;
    GfBuilder in;
    in.pre("e");
    char_a(in, code_a, -1);
    char_b(in, code_b);
    in.append(title);
    post(in, 0, map_checksum);
    in.char_loc0(code_b, dm_b, width_b, 0).char_loc(code_a, dx_a, 0, width_a, 0).post_post(0);

    GfBuilder empty;
    empty.pre(prefix + "e");
    const std::int32_t end_of_preamble = empty.at();
    empty.append(title);
    const std::int32_t at_post = empty.at();
    post(empty, end_of_preamble, empty_checksum);
    empty.post_post(at_post);

    const RunResult r = run_halvora(split_map(true), in.bytes);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, "GF file: 'e'\n" + report_line(read_file("lo.gf"), 1) +
                             report_line(read_file("hi.gf"), 2) +
                             report_line(read_file("empty.gf"), 3));
    expect_output("empty.gf", empty.bytes);
    expect_gftype_accepts("empty.gf");
}

// ---- Refusals.

const std::string bad_gf = " Bad GF file! (use GFtype for details)\n";
const std::string cant = " Bad GF file: can't handle ";

struct Refusal {
    const char *name;
    Bytes gf;
    std::string console;
};

void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.name;
}

// pre with an empty comment and the characters A and B.
GfBuilder characters() {
    GfBuilder g;
    g.pre("");
    char_a(g, code_a, -1);
    char_b(g, code_b);
    return g;
}

GfBuilder &good_post(GfBuilder &g) {
    post(g, 0, map_checksum);
    return g;
}

GfBuilder &good_locators(GfBuilder &g) {
    return g.char_loc(code_a, dx_a, 0, width_a, 0).char_loc0(code_b, dm_b, width_b, 0);
}

// The characters, then `before_post` in place of nothing, a good post and locators, and
// `tail` in place of post_post.
Bytes whole(const Bytes &before_post, const Bytes &among_locators, const Bytes &tail) {
    GfBuilder g = characters();
    g.append(before_post);
    good_post(g);
    good_locators(g).append(among_locators).append(tail);
    return g.bytes;
}

const Bytes end_ok = GfBuilder().post_post(0).bytes;

std::vector<Refusal> refusals() {
    const std::string shown = "GF file: ''\n";
    std::vector<Refusal> v;
    auto add = [&](const char *name, const Bytes &gf, const std::string &console) {
        v.push_back({name, gf, console});
    };
    add("EmptyFile", {}, bad_gf);
    add("FirstByteNotPre", {gf_post, gf_id_byte, 0}, bad_gf);
    add("SecondByteNotId", {gf_pre, 132, 0}, bad_gf);
    add("EndsAfterPreamble", GfBuilder().pre("").bytes, shown + bad_gf);
    {
        GfBuilder g;
        g.pre("").boc(code_a, -1, 0, 79, 0, 3).paint(3);
        add("EndsInsideACharacter", g.bytes, shown + bad_gf);
    }
    add("EndsInSpecialAheadOfCharacter", GfBuilder().pre("").raw({gf_xxx1 + 1, 0, 9, 'a'}).bytes,
        shown + bad_gf);
    add("EndsInLocators", whole({}, {}, {}), shown + bad_gf);
    {
        GfBuilder g = characters();
        g.byte(gf_post).quad(0).quad(design_size).quad(map_checksum).quad(hppp);
        add("EndsInPostBounds", g.bytes, shown + bad_gf);
    }
    {
        // A cut four-byte field reads on with zeros: the design size is then wrong.
        GfBuilder g = characters();
        g.byte(gf_post).quad(0).raw({0xA0, 0});
        add("EndsInDesignSize", g.bytes, shown + cant + "bad design size");
    }
    for (int command : {gf_eoc, gf_paint_0, gf_new_row_0, gf_char_loc, gf_post_post, gf_pre, 255}) {
        GfBuilder g;
        g.pre("");
        char_a(g, code_a, -1);
        g.byte(command);
        v.push_back({"BetweenCharacters", g.bytes, shown + bad_gf});
    }
    for (int command :
         {gf_boc, gf_boc1, gf_char_loc, gf_char_loc0, gf_pre, gf_post, gf_post_post, 255}) {
        GfBuilder g;
        g.pre("").boc(code_a, -1, 0, 79, 0, 3).paint(2).byte(command).raw({0, 0, 0, 0, 0, 0});
        v.push_back({"InsideCharacter", g.bytes, shown + bad_gf});
    }
    for (int command : {gf_post, gf_boc, gf_boc1, gf_paint_0, gf_eoc, gf_pre, 255}) {
        v.push_back({"AmongLocators", whole({}, {static_cast<std::uint8_t>(command)}, end_ok),
                     shown + bad_gf});
    }
    {
        GfBuilder g;
        g.pre("");
        char_a(g, code_a, -1);
        char_b(g, code_b);
        char_b(g, code_b);
        add("DuplicateWithBoc1", g.bytes, shown + bad_gf);
    }
    {
        GfBuilder g;
        g.pre("");
        char_a(g, code_a, -1);
        g.boc1(code_a, 4, 4, 1, 1).eoc();
        add("DuplicateOfBocWithBoc1", g.bytes, shown + bad_gf);
    }
    const Bytes too_long = {gf_xxx4, 0x80, 0, 0, 0};
    add("SpecialLengthAheadOfCharacter", GfBuilder().pre("").append(too_long).bytes,
        shown + bad_gf);
    add("SpecialLengthAllOnes", GfBuilder().pre("").raw({gf_xxx4, 255, 255, 255, 255}).bytes,
        shown + bad_gf);
    {
        GfBuilder g;
        g.pre("").boc(code_a, -1, 0, 79, 0, 3).append(too_long);
        add("SpecialLengthInsideCharacter", g.bytes, shown + bad_gf);
    }
    add("SpecialLengthAheadOfPost", whole(too_long, {}, end_ok), shown + bad_gf);
    add("SpecialLengthAmongLocators", whole({}, too_long, end_ok), shown + bad_gf);
    for (std::int64_t code : {256LL, -1LL, 0x01000041LL, 0x8000041LL}) {
        GfBuilder g;
        g.pre("");
        char_a(g, code, -1);
        v.push_back({"CharacterExtensions", g.bytes, shown + cant + "character extensions"});
    }
    {
        GfBuilder g;
        g.pre("");
        char_a(g, 66, -1);
        add("UnexpectedCharacterBoc", g.bytes, shown + cant + "unexpected character 66");
    }
    {
        GfBuilder g;
        g.pre("");
        char_b(g, 0);
        add("UnexpectedCharacterBoc1", g.bytes, shown + cant + "unexpected character 0");
    }
    {
        GfBuilder g = characters();
        g.post(0, design_size + 1, map_checksum, hppp, vppp, 0, 79, 0, 3);
        add("BadDesignSize", g.bytes, shown + cant + "bad design size");
    }
    {
        GfBuilder g = characters();
        post(g, 0, lo_checksum);
        add("ChecksumOfALocalFont", g.bytes, shown + cant + "bad checksum");
    }
    {
        GfBuilder g;
        g.pre("");
        char_b(g, code_b);
        good_post(g);
        add("MissingCharacter", g.bytes, shown + cant + "missing character 65");
    }
    {
        GfBuilder g;
        g.pre("");
        good_post(g);
        add("MissingCharactersReportsTheLowest", g.bytes, shown + cant + "missing character 65");
    }
    add("UnexpectedLocator", whole({}, GfBuilder().char_loc0(66, 1, width_a, 0).bytes, end_ok),
        shown + cant + "unexpected locator for 66");
    add("DuplicateLocator",
        whole({}, GfBuilder().char_loc(code_a, dx_a, 0, width_a, 0).bytes, end_ok),
        shown + cant + "duplicate locator for 65");
    {
        GfBuilder g = characters();
        good_post(g).char_loc(code_a, dx_a, 0, width_a + 1, 0);
        add("BadCharWidth", g.bytes, shown + cant + "bad char width for 65");
    }
    {
        GfBuilder g = characters();
        good_post(g).char_loc0(code_b, dm_b, width_b, 0).post_post(0);
        add("MissingLocator", g.bytes, shown + cant + "missing locator for 65");
    }
    return v;
}

class GfRefusal : public ::testing::TestWithParam<Refusal> {
  protected:
    TempDir dir;
};

TEST_P(GfRefusal, StopsWithItsMessage) {
    const Refusal &c = GetParam();
    const RunResult r = run_halvora(split_map(), c.gf);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.console, c.console);
    // A stop leaves no output and no temporary: only the two inputs.
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"x.gf", "x.vf"}));
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, GfRefusal, ::testing::ValuesIn(refusals()),
                         [](const auto &info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

TEST_F(GfSplit, MissingInputFile) {
    write_file("x.vf", split_map());
    HostSetup setup;
    setup.args = {"x"};
    EXPECT_EQ(host_run_in_memory(setup, halvora_main), 4);
    const std::string out = host_take_output();
    EXPECT_EQ(out.substr(out.rfind("characters\n") + 11), "! File x.gf not found\n");
}

// A special's length of 2^31 is refused before its data is read: here the 2^31 bytes that
// follow it are present (a sparse file), so a pass that skipped them would find post_post
// and finish.
TEST_F(GfSplit, SpecialLengthOf2To31IsRefusedBeforeItsData) {
    const Bytes head = whole({}, {gf_xxx4, 0x80, 0, 0, 0}, {});
    write_file("x.gf", head);
    append_sparse("x.gf", std::uintmax_t{1} << 31, end_ok);
    write_file("x.vf", split_map());
    const RunResult r = run_split_on_files(halvora_main);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.console, "GF file: ''\n" + bad_gf);
}

} // namespace
