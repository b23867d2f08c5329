// halvatree's command line: options, font names and font lists.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values may follow as a separate word, be attached, or come after =, and options and font names
// may mix. A font named twice is kept once, and everything after -- is a font name.
TEST(TreeOptions, ParsesTheCommandLine) {
    TreeOptions o;
    std::string error;
    ASSERT_TRUE(parse_options({"--mode", "cx", "--dpi=300", "--tree", "/t", "-j3", "ecrm1000",
                               "--fonts", "list", "ecbx1200", "ecrm1000", "--", "--odd"},
                              o, error))
        << error;
    EXPECT_EQ(o.mode, "cx");
    EXPECT_EQ(o.dpi, 300);
    EXPECT_EQ(o.tree, "/t");
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.lists, std::vector<std::string>{"list"});
    EXPECT_EQ(o.fonts, (std::vector<std::string>{"ecrm1000", "ecbx1200", "--odd"}));
    // When not given, the mode is ljfour and both dpi and jobs stay 0.
    TreeOptions d;
    ASSERT_TRUE(parse_options({"--tree", "t", "x"}, d, error));
    EXPECT_EQ(d.mode, "ljfour");
    EXPECT_EQ(d.dpi, 0);
    EXPECT_EQ(d.jobs, 0);
}

// Each bad command line is refused with one error text, compared in full.
TEST(TreeOptions, RefusesABadCommandLineWithOneLine) {
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--dpi", "0"}, "--dpi 0: a resolution is a whole number from 1 to 32768"},
        {{"--dpi", "6x"}, "--dpi 6x: a resolution is a whole number from 1 to 32768"},
        {{"--mode", "lj;four"}, "--mode lj;four: a mode is a name of letters and digits"},
        {{"-j", "0"}, "-j 0: the number of jobs is a whole number from 1 to 256"},
        {{"--tree"}, "option --tree needs a value"},
        {{"--colour"}, "unknown option --colour"},
        {{"--gf=yes"}, "option --gf takes no value"},
    };
    for (const auto &c : cases) {
        TreeOptions o;
        std::string error;
        EXPECT_FALSE(parse_options(c.args, o, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// Comments from #, blank lines, surrounding spaces and a trailing carriage return are dropped. A
// name already present is not added again; new ones keep file order.
TEST(TreeOptions, ReadsAFontList) {
    TreeOptions o;
    o.fonts = {"ecrm1000"};
    add_font_list("# EC fonts\necbx1200\n\n  tcrm1000  # the companion\r\necrm1000\n", o);
    EXPECT_EQ(o.fonts, (std::vector<std::string>{"ecrm1000", "ecbx1200", "tcrm1000"}));
}

// Lowercase letters, digits, hyphens and underscores pass, and a 40-character name passes.
// Capitals, spaces, dots, slashes, backslashes, shell characters, a leading hyphen, the empty name
// and a 65-character name are refused.
TEST(TreeOptions, FontNamesThatReachNoPath) {
    for (const char *good :
         {"ecrm1000", "t2a-x_1", "a", "0123456789012345678901234567890123456789"})
        EXPECT_TRUE(valid_font_name(good)) << good;
    for (const char *bad :
         {"", "../x", "a/b", "-x", "Ecrm1000", "ec rm", "ec.rm", "x;rm", "~x", "$HOME", "a\\b",
          "01234567890123456789012345678901234567890123456789012345678901234"})
        EXPECT_FALSE(valid_font_name(bad)) << bad;
}

} // namespace
