// The tree's manifest as text, and the TFM code counts that decide whether a font is split.
#include "manifest.h"
#include "test_support.h"
#include "tfm_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Covers every record kind. Formatting the parsed result gives back the same text, so a round trip
// loses nothing.
TEST(Manifest, RoundTripsEveryRecord) {
    Manifest m;
    m.pieces["ecrm1000"] = {"ecrm100l", "ecrm100h"};
    m.files["fonts/vf/halva/split/ecrm1000.vf"] = {"ecrm1000", stamp_of("vf bytes")};
    m.files["fonts/pk/ljfour/halva/split/ecrm100l.600pk"] = {"ecrm1000", stamp_of("")};
    m.pending["fonts/pk/ljfour/halva/split/ecrm100h.300pk"] = {"ecrm1000", stamp_of("pk")};
    // made_key joins font, mode and resolution with single spaces, the same key looked up after
    // parsing.
    m.made[made_key("ecrm1000", "ljfour", 600)] = {
        "ecrm1000", "ljfour", 600, {3584, 0x31902cacd13ddd9dULL}};
    const std::string text = format_manifest(m);
    Manifest back;
    // On failure bad receives the 1-based number of the unreadable line, comment lines included.
    int bad = 0;
    ASSERT_TRUE(parse_manifest(text, back, bad)) << text;
    EXPECT_EQ(format_manifest(back), text);
    EXPECT_EQ(back.pieces["ecrm1000"], (PieceNames{"ecrm100l", "ecrm100h"}));
    EXPECT_EQ(back.files["fonts/vf/halva/split/ecrm1000.vf"].second, stamp_of("vf bytes"));
    EXPECT_EQ(back.made["ecrm1000 ljfour 600"].source.hash, 0x31902cacd13ddd9dULL);
    EXPECT_EQ(back.pending["fonts/pk/ljfour/halva/split/ecrm100h.300pk"],
              std::make_pair(std::string("ecrm1000"), stamp_of("pk")));
    EXPECT_NE(text.find("made ecrm1000 ljfour 600 3584 31902cacd13ddd9d\n"), std::string::npos);
}

// Each case is refused and names its line: a pieces record with two words, a four-digit hash, a
// non-numeric size, resolution 0, and an unknown keyword after a valid record.
TEST(Manifest, RefusesALineItCannotRead) {
    const struct {
        const char *text;
        int line;
    } cases[] = {
        {"pieces a b\n", 1},
        {"# c\nfile f p 12 0123\n", 2},
        {"file f p x 0123456789abcdef\n", 1},
        {"made f ljfour 0 1 0123456789abcdef\n", 1},
        {"pieces a b c\nwhatever\n", 2},
    };
    for (const auto &c : cases) {
        Manifest m;
        int bad = 0;
        EXPECT_FALSE(parse_manifest(c.text, m, bad)) << c.text;
        EXPECT_EQ(bad, c.line) << c.text;
    }
}

TEST(Manifest, HashIsFnv1a64) {
    // The published test values of the 64-bit FNV-1a hash.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

// Asks kpsewhich for the font's TFM, takes the first line of its answer as the path and returns
// that file's bytes.
std::string tfm_of(const std::string &font) {
    const auto r = testing_support::run_process("kpsewhich", {font + ".tfm"});
    std::string path = r.output.substr(0, r.output.find('\n'));
    const auto bytes = testing_support::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(TfmCodes, CountsBelowAndAbove128) {
    // The fonts come from the installed TeX tree, so the test is skipped where kpsewhich is
    // absent.
    if (!testing_support::have_tool("kpsewhich")) GTEST_SKIP() << "kpsewhich is not installed";
    const struct {
        const char *font;
        int below, above;
    } cases[] = {{"ecrm1000", 128, 128}, {"cmr10", 128, 0}, {"tcrm1000", 62, 66}};
    for (const auto &c : cases) {
        const std::string tfm = tfm_of(c.font);
        ASSERT_FALSE(tfm.empty()) << c.font;
        CodeCounts counts;
        ASSERT_TRUE(count_tfm_codes(tfm, counts)) << c.font;
        EXPECT_EQ(counts.below, c.below) << c.font;
        EXPECT_EQ(counts.above, c.above) << c.font;
        // A cut file, and one whose lengths do not add up, are no TFM file.
        EXPECT_FALSE(count_tfm_codes(tfm.substr(0, tfm.size() / 2), counts)) << c.font;
        std::string wrong = tfm;
        wrong[7] = static_cast<char>(wrong[7] + 1); // ec one more
        EXPECT_FALSE(count_tfm_codes(wrong, counts)) << c.font;
    }
    CodeCounts counts;
    // Five bytes cannot even hold the length words.
    EXPECT_FALSE(count_tfm_codes("short", counts));
}

} // namespace
