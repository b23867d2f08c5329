// The PK split pass on small PK files built in the test: the three packet forms, where
// specials and pk_no_op go, the new comment, packet lengths that leave nothing to copy,
// duplicates, an output without characters, and every refusal with its message.
#include "halvine.h"
#include "host.h"
#include "pk_builder.h"
#include "pktype_run.h"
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

namespace fs = std::filesystem;
using testing_support::append_sparse;
using testing_support::Bytes;
using testing_support::files_in;
using testing_support::hex;
using testing_support::pk_glyph;
using testing_support::PkBuilder;
using testing_support::PkForm;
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

// Character A: input code 65, new code 33 in output 1 ("lo").
// Character B: input code 200, new code 72 in output 2 ("hi").
// Character W: input code 70, new code 0 in output 2; its width has a nonzero top byte, so
// only a long-form packet can carry it.
constexpr int code_a = 65, new_a = 33;
constexpr int code_b = 200, new_b = 72;
constexpr int code_w = 70, new_w = 0;
constexpr std::int32_t width_a = 0x0B1234;
constexpr std::int32_t width_b = 0x0C8000;
constexpr std::int32_t width_w = 0x01000000;

const std::string prefix = "Halvine 1.1 output from ";
const std::string empty_comment = "Halvine 1.1 output";

// A and B, and W when asked; a third local font that receives nothing when asked.
Bytes split_map(bool with_w = false, bool with_empty_font = false) {
    VfBuilder vf;
    vf.pre("split", map_checksum, design_size)
        .fnt_def1(0, lo_checksum, "lo")
        .fnt_def1(1, hi_checksum, "hi");
    if (with_empty_font) vf.fnt_def1(2, empty_checksum, "empty");
    vf.short_char(code_a, width_a, {new_a});
    if (with_w) vf.long_char(code_w, width_w, {vf_fnt_num_1, new_w});
    vf.short_char(code_b, width_b, {vf_fnt_num_1, new_b});
    return vf.post().bytes;
}

PkBuilder &pre(PkBuilder &pk, const std::string &comment, std::int32_t cs) {
    return pk.pre(comment, design_size, cs, hppp, vppp);
}

RunResult run_halvine(const Bytes &vf, const Bytes &pk, bool refuse_views = false) {
    return run_split(halvine_main, ".pk", vf, pk, refuse_views);
}

std::string report_line(const char *name, int k) {
    return std::to_string(fs::file_size(name)) + " bytes written to PK file " + std::to_string(k) +
           "\n";
}

// The output matches `expected` byte for byte, and its length is a multiple of 4.
void expect_output(const char *name, const Bytes &expected) {
    const Bytes got = read_file(name);
    if (got.size() < 4096 && expected.size() < 4096)
        EXPECT_EQ(hex(got), hex(expected)) << name;
    else
        EXPECT_TRUE(got == expected)
            << name << ": " << got.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(got.size() % 4, 0u) << name;
}

// PKtype reads the file to its postamble and finds nothing wrong.
void expect_pktype_accepts(const char *name) {
    const auto t = testing_support::run_pktype(name);
    EXPECT_EQ(t.exit_code, 0) << name << "\n" << t.output << t.errors;
    EXPECT_EQ(t.output.find("Bad PK file"), std::string::npos) << name << "\n" << t.output;
    EXPECT_NE(t.output.find("bytes read from packed file."), std::string::npos) << name << "\n"
                                                                                << t.output;
}

// ---- Whole runs, each output byte for byte.

struct Scenario {
    const char *name = "";
    std::string comment{};
    PkForm form_a = PkForm::short_form, form_b = PkForm::extended_short;
    int flag_high = PkBuilder::plain_bitmap_flag;
    int size_a = 6, rows_a = 3; // the box of A is size_a by rows_a pixels
    int size_b = 9, rows_b = 4;
    Bytes before_a{}, before_b{}, before_post{};
    // What the outputs hold and the console shows.
    std::string new_comment{};
    std::optional<std::string> shown{}; // the comment itself when not given
    Bytes kept_before_a{}, kept_before_b{}, kept_before_post{};
};

void PrintTo(const Scenario &s, std::ostream *os) {
    *os << s.name;
}

struct Files {
    Bytes pk, lo, hi;
};

// The input (A, then B, then pk_post) and the two outputs of a scenario.
Files build(const Scenario &s) {
    const Bytes body_a = pk_glyph(s.form_a, s.size_a, s.rows_a, 1);
    const Bytes body_b = pk_glyph(s.form_b, s.size_b, s.rows_b, 2);
    Files f;
    PkBuilder in;
    pre(in, s.comment, map_checksum).append(s.before_a);
    in.packet(s.form_a, code_a, width_a, body_a, -1, s.flag_high).append(s.before_b);
    in.packet(s.form_b, code_b, width_b, body_b, -1, s.flag_high).append(s.before_post);
    f.pk = in.post().bytes;

    PkBuilder lo;
    pre(lo, s.new_comment, lo_checksum).append(s.kept_before_a);
    lo.packet(s.form_a, new_a, width_a, body_a, -1, s.flag_high).append(s.kept_before_post);
    f.lo = lo.post().bytes;

    PkBuilder hi;
    pre(hi, s.new_comment, hi_checksum).append(s.kept_before_b);
    hi.packet(s.form_b, new_b, width_b, body_b, -1, s.flag_high).append(s.kept_before_post);
    f.hi = hi.post().bytes;
    return f;
}

std::vector<Scenario> scenarios() {
    const Bytes ab_yyy = PkBuilder().xxx("ab").yyy(-5).bytes;
    const Bytes title = PkBuilder().xxx("title", 2).yyy(0x01020304).bytes;
    const Bytes wide = PkBuilder().xxx("w", 3).xxx("", 4).bytes;
    std::vector<Scenario> v;
    auto add = [&](Scenario s) {
        if (s.new_comment.empty()) s.new_comment = prefix + s.comment;
        if (!s.shown) s.shown = s.comment;
        v.push_back(std::move(s));
    };
    add({.name = "ShortAndExtendedShort", .comment = "abc"});
    add({.name = "LongAndShort",
         .comment = "abc",
         .form_a = PkForm::long_form,
         .form_b = PkForm::short_form});
    add({.name = "ExtendedShortAndLong",
         .comment = "abc",
         .form_a = PkForm::extended_short,
         .form_b = PkForm::long_form});
    add({.name = "FlagHighBitsCopied", .comment = "abc", .flag_high = 0xE8});
    // A's short packet length (1008) needs the flag's two low bits, B's extended one
    // (150013) its low bit; B is longer than a buffer.
    add({.name = "LengthsInTheFlagBits",
         .comment = "abc",
         .size_a = 200,
         .rows_a = 40,
         .size_b = 6000,
         .rows_b = 200});
    add({.name = "LongPacketsLongerThanABuffer",
         .comment = "abc",
         .form_a = PkForm::long_form,
         .form_b = PkForm::long_form,
         .size_a = 90000,
         .size_b = 3000,
         .rows_b = 1000,
         .before_b = title,
         .kept_before_b = title});
    add({.name = "SpecialsAheadOfAPacketGoToItsOutputOnly",
         .comment = "abc",
         .before_a = ab_yyy,
         .before_b = title,
         .kept_before_a = ab_yyy,
         .kept_before_b = title});
    add({.name = "SpecialsOfEveryLengthSize",
         .comment = "abc",
         .before_a = wide,
         .before_post = wide,
         .kept_before_a = wide,
         .kept_before_post = wide});
    add({.name = "SpecialsAheadOfPostGoToEveryOutput",
         .comment = "abc",
         .before_post = title,
         .kept_before_post = title});
    add({.name = "NoOpIsDropped",
         .comment = "abc",
         .before_a = PkBuilder().no_op().xxx("ab").no_op().yyy(-5).no_op().bytes,
         .before_b = PkBuilder().no_op().bytes,
         .before_post = PkBuilder().no_op().no_op().no_op().no_op().no_op().bytes,
         .kept_before_a = ab_yyy});
    // The buffer's limit is the core's; here each packet and pk_post count their specials
    // afresh, and a pk_no_op among them counts for nothing, so totals of 1999 bytes are all
    // kept.
    add({.name = "SpecialsAreCountedAfreshAheadOfEachPacketAndPost",
         .comment = "abc",
         .before_a = PkBuilder().xxx_total(1994).yyy(1).bytes,
         .before_b = PkBuilder().xxx_total(1000).no_op().xxx_total(999).bytes,
         .before_post = PkBuilder().xxx_total(1999).bytes,
         .kept_before_a = PkBuilder().xxx_total(1994).yyy(1).bytes,
         .kept_before_b = PkBuilder().xxx_total(1000).xxx_total(999).bytes,
         .kept_before_post = PkBuilder().xxx_total(1999).bytes});
    return v;
}

class PkScenario : public ::testing::TestWithParam<Scenario> {
  protected:
    TempDir dir;
};

TEST_P(PkScenario, WritesEachOutputByteForByte) {
    const Scenario &s = GetParam();
    const Files f = build(s);
    ASSERT_LE(s.new_comment.size(), 255u);
    const RunResult r = run_halvine(split_map(), f.pk);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console,
              "PK file: '" + *s.shown + "'\n" + report_line("lo.pk", 1) + report_line("hi.pk", 2));
    expect_output("lo.pk", f.lo);
    expect_output("hi.pk", f.hi);
    expect_pktype_accepts("lo.pk");
    expect_pktype_accepts("hi.pk");
}

// Where the system gives no views of the input, the long packets are copied by the system
// or through the buffers instead: the outputs and the console are the same.
TEST_P(PkScenario, WritesTheSameBytesWithoutViews) {
    const Scenario &s = GetParam();
    const Files f = build(s);
    const RunResult r = run_halvine(split_map(), f.pk, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console,
              "PK file: '" + *s.shown + "'\n" + report_line("lo.pk", 1) + report_line("hi.pk", 2));
    expect_output("lo.pk", f.lo);
    expect_output("hi.pk", f.hi);
}

INSTANTIATE_TEST_SUITE_P(Placement, PkScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Packet lengths that leave nothing after the width to copy.

struct ShortPacket {
    const char *name;
    PkForm form;
    std::int64_t pl;
    Bytes body; // what the input has after the width, all of it copied
};

void PrintTo(const ShortPacket &p, std::ostream *os) {
    *os << p.name;
}

class PkShortPacket : public ::testing::TestWithParam<ShortPacket> {
  protected:
    TempDir dir;
};

// The width is read and written whatever the length says; the rest of the packet, pl - 3
// or pl - 4 bytes, is none here, so the next command follows the width at once.
TEST_P(PkShortPacket, CopiesTheWidthAndNothingMore) {
    const ShortPacket &p = GetParam();
    PkBuilder in;
    pre(in, "", map_checksum).packet(p.form, code_a, width_a, p.body, p.pl);
    in.packet(PkForm::short_form, code_b, width_b, pk_glyph(PkForm::short_form, 2, 2)).post();
    PkBuilder lo;
    pre(lo, empty_comment, lo_checksum).packet(p.form, new_a, width_a, p.body, p.pl).post();
    const RunResult r = run_halvine(split_map(), in.bytes);
    EXPECT_EQ(r.code, 0) << r.console;
    expect_output("lo.pk", lo.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PkShortPacket,
    ::testing::Values(ShortPacket{"ShortZero", PkForm::short_form, 0, {}},
                      ShortPacket{"ShortTwo", PkForm::short_form, 2, {}},
                      ShortPacket{"ShortThree", PkForm::short_form, 3, {}},
                      ShortPacket{"ShortFour", PkForm::short_form, 4, {7}},
                      ShortPacket{"ExtendedZero", PkForm::extended_short, 0, {}},
                      ShortPacket{"ExtendedThree", PkForm::extended_short, 3, {}},
                      ShortPacket{"LongZero", PkForm::long_form, 0, {}},
                      ShortPacket{"LongThree", PkForm::long_form, 3, {}},
                      ShortPacket{"LongFour", PkForm::long_form, 4, {}},
                      ShortPacket{"LongFive", PkForm::long_form, 5, {9}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Duplicates and an output without characters.

class PkSplit : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(PkSplit, DuplicatePacketIsWarnedAboutAndCopied) {
    const Bytes again = PkBuilder().xxx("again").bytes;
    const Bytes first = pk_glyph(PkForm::short_form, 5, 3, 1);
    const Bytes second = pk_glyph(PkForm::long_form, 7, 2, 3);
    PkBuilder in;
    pre(in, "", map_checksum).packet(PkForm::short_form, code_a, width_a, first);
    in.packet(PkForm::short_form, code_b, width_b, pk_glyph(PkForm::short_form, 2, 2));
    in.append(again).packet(PkForm::long_form, code_a, width_a, second).post();

    PkBuilder lo;
    pre(lo, empty_comment, lo_checksum).packet(PkForm::short_form, new_a, width_a, first);
    lo.append(again).packet(PkForm::long_form, new_a, width_a, second).post();

    const RunResult r = run_halvine(split_map(), in.bytes);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, "PK file: ''\nDuplicate character 65 in PK file\n" +
                             report_line("lo.pk", 1) + report_line("hi.pk", 2));
    expect_output("lo.pk", lo.bytes);
    expect_pktype_accepts("lo.pk");
}

// W's width has a nonzero top byte: a long-form packet carries all four bytes of it.
TEST_F(PkSplit, LongFormCarriesAFourByteWidth) {
    const Bytes body = pk_glyph(PkForm::long_form, 3, 3);
    PkBuilder in;
    pre(in, "", map_checksum)
        .packet(PkForm::short_form, code_a, width_a, pk_glyph(PkForm::short_form, 2, 2));
    in.packet(PkForm::long_form, code_w, width_w, body);
    in.packet(PkForm::short_form, code_b, width_b, pk_glyph(PkForm::short_form, 2, 2)).post();
    PkBuilder hi;
    pre(hi, empty_comment, hi_checksum).packet(PkForm::long_form, new_w, width_w, body);
    hi.packet(PkForm::short_form, new_b, width_b, pk_glyph(PkForm::short_form, 2, 2)).post();

    const RunResult r = run_halvine(split_map(true), in.bytes);
    EXPECT_EQ(r.code, 0) << r.console;
    expect_output("hi.pk", hi.bytes);
    expect_pktype_accepts("hi.pk");
}

// A local font that receives no character still gets a whole file: its preamble, the
// specials ahead of pk_post, pk_post and the fill.
TEST_F(PkSplit, OutputWithoutCharacters) {
    const Bytes title = PkBuilder().xxx("title").yyy(3).bytes;
    PkBuilder in;
    pre(in, "e", map_checksum)
        .packet(PkForm::short_form, code_a, width_a, pk_glyph(PkForm::short_form, 2, 2));
    in.packet(PkForm::long_form, code_w, width_w, pk_glyph(PkForm::long_form, 1, 1));
    in.packet(PkForm::short_form, code_b, width_b, pk_glyph(PkForm::short_form, 2, 2));
    in.append(title).post();
    PkBuilder empty;
    pre(empty, prefix + "e", empty_checksum).append(title).post();

    const RunResult r = run_halvine(split_map(true, true), in.bytes);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, "PK file: 'e'\n" + report_line("lo.pk", 1) + report_line("hi.pk", 2) +
                             report_line("empty.pk", 3));
    expect_output("empty.pk", empty.bytes);
    expect_pktype_accepts("empty.pk");
}

// The input's fill after pk_post is neither read nor tested.
TEST_F(PkSplit, NothingAfterPostIsRead) {
    PkBuilder in;
    pre(in, "", map_checksum)
        .packet(PkForm::short_form, code_a, width_a, pk_glyph(PkForm::short_form, 2, 2));
    in.packet(PkForm::long_form, code_w, width_w, pk_glyph(PkForm::long_form, 1, 1));
    in.packet(PkForm::short_form, code_b, width_b, pk_glyph(PkForm::short_form, 2, 2));
    in.byte(pk_post).raw({pk_pre, 0, 255, 17, 3});
    const RunResult r = run_halvine(split_map(true), in.bytes);
    EXPECT_EQ(r.code, 0) << r.console;
}

// ---- Refusals.

const std::string bad_pk = " Bad PK file! (use PKtype for details)\n";
const std::string cant = " Bad PK file: can't handle ";
const std::string shown = "PK file: ''\n";

struct Refusal {
    std::string name;
    Bytes pk;
    std::string console;
};

void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.name;
}

Bytes small_glyph() {
    return pk_glyph(PkForm::short_form, 2, 2);
}

// The preamble with an empty comment and packets for all three characters of the map.
PkBuilder characters() {
    PkBuilder pk;
    pre(pk, "", map_checksum).packet(PkForm::short_form, code_a, width_a, small_glyph());
    pk.packet(PkForm::long_form, code_w, width_w, pk_glyph(PkForm::long_form, 1, 1));
    pk.packet(PkForm::short_form, code_b, width_b, small_glyph());
    return pk;
}

std::vector<Refusal> refusals() {
    std::vector<Refusal> v;
    auto add = [&](const std::string &name, const Bytes &pk, const std::string &console) {
        v.push_back({name, pk, console});
    };
    const Bytes preamble = [] {
        PkBuilder pk;
        return pre(pk, "", map_checksum).bytes;
    }();
    add("EmptyFile", {}, bad_pk);
    add("OneByte", {pk_pre}, bad_pk);
    add("FirstByteNotPre", {pk_post, pk_id, 0}, bad_pk);
    add("SecondByteNotId", {pk_pre, 131, 0}, bad_pk);
    add("EndsBeforeComment", {pk_pre, pk_id}, bad_pk);
    add("EndsInResolution", Bytes(preamble.begin(), preamble.end() - 3), shown + bad_pk);
    add("EndsAfterPreamble", preamble, shown + bad_pk);
    {
        // A cut four-byte field reads on with zeros: the design size is then wrong, and a
        // missing checksum reads as 0.
        add("EndsInDesignSize", {pk_pre, pk_id, 0, 0, 0xA1}, shown + cant + "bad design size");
        add("EndsBeforeChecksum", Bytes(preamble.begin(), preamble.begin() + 7),
            shown + cant + "bad checksum");
    }
    {
        PkBuilder pk;
        pre(pk, "", map_checksum).xxx("abc", 2);
        add("EndsAfterSpecial", pk.bytes, shown + bad_pk);
        pk.bytes.pop_back();
        add("EndsInSpecialData", pk.bytes, shown + bad_pk);
        pk.bytes.resize(preamble.size() + 2);
        add("EndsInSpecialLength", pk.bytes, shown + bad_pk);
        PkBuilder y;
        pre(y, "", map_checksum).raw({pk_yyy, 1, 2, 3});
        add("EndsInYyy", y.bytes, shown + bad_pk);
    }
    {
        PkBuilder pk;
        pre(pk, "", map_checksum).packet(PkForm::short_form, code_a, width_a, small_glyph());
        for (std::size_t cut : {1u, 2u, 6u, 10u}) {
            add("EndsInShortPacket" + std::to_string(cut),
                Bytes(pk.bytes.begin(), pk.bytes.end() - static_cast<long>(cut)), shown + bad_pk);
        }
        add("EndsAfterPacket", pk.bytes, shown + bad_pk);
        PkBuilder l;
        pre(l, "", map_checksum).packet(PkForm::long_form, code_a, width_a, Bytes(4000, 1));
        for (std::size_t cut : {1u, 3000u, 4005u, 4012u}) {
            add("EndsInLongPacket" + std::to_string(cut),
                Bytes(l.bytes.begin(), l.bytes.end() - static_cast<long>(cut)), shown + bad_pk);
        }
    }
    for (int command = pk_pre; command <= 255; ++command) {
        PkBuilder pk;
        pre(pk, "", map_checksum).packet(PkForm::short_form, code_a, width_a, small_glyph());
        pk.xxx("a").byte(command).post();
        add("CommandBetweenPackets" + std::to_string(command), pk.bytes, shown + bad_pk);
    }
    {
        PkBuilder pk;
        pre(pk, "", map_checksum).raw({pk_xxx1 + 3, 0x80, 0, 0, 0});
        add("SpecialLength2To31", pk.bytes, shown + bad_pk);
        PkBuilder ones;
        pre(ones, "", map_checksum).raw({pk_xxx1 + 3, 255, 255, 255, 255});
        add("SpecialLengthAllOnes", ones.bytes, shown + bad_pk);
        PkBuilder at_post = characters();
        at_post.raw({pk_xxx1 + 3, 0x80, 0, 0, 0, pk_post});
        add("SpecialLength2To31AheadOfPost", at_post.bytes, shown + bad_pk);
        PkBuilder l;
        pre(l, "", map_checksum).packet(PkForm::long_form, code_a, width_a, {}, 0x80000000LL);
        add("PacketLength2To31", l.bytes, shown + bad_pk);
        PkBuilder lo;
        pre(lo, "", map_checksum).packet(PkForm::long_form, code_a, width_a, {}, 0xFFFFFFFFLL);
        add("PacketLengthAllOnes", lo.bytes, shown + bad_pk);
    }
    for (std::int64_t code : {256LL, 0x141LL, 0x10041LL, 0x1000041LL, -1LL, -191LL}) {
        PkBuilder pk;
        pre(pk, "", map_checksum).packet(PkForm::long_form, code, width_a, small_glyph());
        add("CharacterExtensions" + std::to_string(v.size()), pk.bytes,
            shown + cant + "character extensions");
    }
    {
        PkBuilder pk;
        pre(pk, "", map_checksum).packet(PkForm::short_form, 66, width_a, small_glyph());
        add("UnexpectedCharacter", pk.bytes, shown + cant + "unexpected character 66");
        PkBuilder zero;
        pre(zero, "", map_checksum).packet(PkForm::long_form, 0, width_a, small_glyph());
        add("UnexpectedCharacterLongForm", zero.bytes, shown + cant + "unexpected character 0");
    }
    {
        PkBuilder pk;
        pre(pk, "", map_checksum).packet(PkForm::short_form, code_a, width_a + 1, small_glyph());
        add("BadCharWidthShort", pk.bytes, shown + cant + "bad char width for 65");
        PkBuilder e;
        pre(e, "", map_checksum)
            .packet(PkForm::extended_short, code_b, width_b ^ 0x800000, small_glyph());
        add("BadCharWidthExtended", e.bytes, shown + cant + "bad char width for 200");
        PkBuilder l;
        pre(l, "", map_checksum)
            .packet(PkForm::long_form, code_a, width_a | 0x10000000, small_glyph());
        add("BadCharWidthLongTopByte", l.bytes, shown + cant + "bad char width for 65");
        // The three bytes of a short form hold W's width without its top byte.
        PkBuilder w;
        pre(w, "", map_checksum)
            .packet(PkForm::short_form, code_w, width_w & 0xFFFFFF, small_glyph());
        add("ShortFormForAWidthWithATopByte", w.bytes, shown + cant + "bad char width for 70");
        PkBuilder we;
        pre(we, "", map_checksum)
            .packet(PkForm::extended_short, code_w, width_w & 0xFFFFFF, small_glyph());
        add("ExtendedFormForAWidthWithATopByte", we.bytes, shown + cant + "bad char width for 70");
    }
    {
        PkBuilder pk;
        pk.pre("", design_size + 1, map_checksum, hppp, vppp);
        add("BadDesignSize", pk.bytes, shown + cant + "bad design size");
        PkBuilder cs;
        cs.pre("", design_size, lo_checksum, hppp, vppp);
        add("ChecksumOfALocalFont", cs.bytes, shown + cant + "bad checksum");
    }
    {
        PkBuilder pk;
        pre(pk, "", map_checksum).packet(PkForm::short_form, code_b, width_b, small_glyph());
        pk.packet(PkForm::long_form, code_w, width_w, small_glyph()).post();
        add("MissingCharacter", pk.bytes, shown + cant + "missing character 65");
        PkBuilder none;
        pre(none, "", map_checksum).xxx("only").post();
        add("MissingCharactersReportsTheLowest", none.bytes, shown + cant + "missing character 65");
    }
    return v;
}

class PkRefusal : public ::testing::TestWithParam<Refusal> {
  protected:
    TempDir dir;
};

TEST_P(PkRefusal, StopsWithItsMessage) {
    const Refusal &c = GetParam();
    const RunResult r = run_halvine(split_map(true), c.pk);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.console, c.console);
    // A stop leaves no output and no temporary: only the two inputs.
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"x.pk", "x.vf"}));
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, PkRefusal, ::testing::ValuesIn(refusals()),
                         [](const auto &info) { return info.param.name; });

TEST_F(PkSplit, MissingInputFile) {
    write_file("x.vf", split_map(true));
    HostSetup setup;
    setup.args = {"x"};
    EXPECT_EQ(host_run_in_memory(setup, halvine_main), 4);
    const std::string out = host_take_output();
    EXPECT_EQ(out.substr(out.rfind("characters\n") + 11), "! File x.pk not found\n");
}

// ---- Lengths up to 2^31 stream; 2^31 is refused before anything of it is read.

// A special's length of 2^31 is refused before its data is read: the 2^31 bytes that follow
// it are there, so a pass that skipped them would find the packets and pk_post and finish.
TEST_F(PkSplit, SpecialLengthOf2To31IsRefusedBeforeItsData) {
    PkBuilder head;
    pre(head, "", map_checksum).raw({pk_xxx1 + 3, 0x80, 0, 0, 0});
    write_file("x.vf", split_map(true));
    write_file("x.pk", head.bytes);
    PkBuilder rest = characters();
    rest.post();
    append_sparse(
        "x.pk", std::uintmax_t{1} << 31,
        Bytes(rest.bytes.begin() + static_cast<long>(head.bytes.size() - 5), rest.bytes.end()));
    const RunResult r = run_split_on_files(halvine_main);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.console, shown + bad_pk);
}

// A long packet whose length is 2^31 - 1 is copied as far as the file goes; one of 2^31 is
// refused before anything of the packet is read. Either way the run stops at the end of the
// file and leaves no output behind.
TEST_F(PkSplit, PacketLengthsNearTwoToThe31EndInTheBadFileMessage) {
    for (std::int64_t pl : {0x7FFFFFFFLL, 0x80000000LL}) {
        SCOPED_TRACE(pl);
        PkBuilder pk;
        pre(pk, "", map_checksum)
            .packet(PkForm::long_form, code_a, width_a, Bytes(100000, 0x5C), pl);
        const RunResult r = run_halvine(split_map(), pk.bytes);
        EXPECT_EQ(r.code, 4);
        EXPECT_EQ(r.console, shown + bad_pk);
        EXPECT_EQ(files_in("."), (std::vector<std::string>{"x.pk", "x.vf"}));
    }
}

// A special of 8 MiB (a length in four bytes whose top byte is 0) is read through and dropped.
TEST_F(PkSplit, LongSpecialIsSkipped) {
    PkBuilder head;
    pre(head, "", map_checksum).raw({pk_xxx1 + 3, 0, 0x80, 0, 0});
    write_file("x.vf", split_map(true));
    write_file("x.pk", head.bytes);
    PkBuilder rest = characters();
    rest.post();
    append_sparse(
        "x.pk", std::uintmax_t{1} << 23,
        Bytes(rest.bytes.begin() + static_cast<long>(head.bytes.size() - 5), rest.bytes.end()));
    const RunResult r = run_split_on_files(halvine_main);
    EXPECT_EQ(r.code, 0) << r.console;
    PkBuilder lo;
    pre(lo, empty_comment, lo_checksum)
        .packet(PkForm::short_form, new_a, width_a, small_glyph())
        .post();
    expect_output("lo.pk", lo.bytes);
}

} // namespace
