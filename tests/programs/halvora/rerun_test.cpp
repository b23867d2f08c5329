// Runs in one process after one another, as the tests and the fuzz targets make them: a run
// that stops while an output holds runs of the input's view leaves nothing behind, and the
// next run, with a one-font split map, is as correct as a first one. And a run without
// views of its input writes what a run with them writes.
#include "gf_builder.h"
#include "gf_format.h"
#include "halvora.h"
#include "split_run.h"
#include "test_support.h"
#include "vf_builder.h"
#include "vf_format.h"

#include <gtest/gtest.h>

namespace {

using testing_support::Bytes;
using testing_support::GfBuilder;
using testing_support::hex;
using testing_support::one_font_split_map;
using testing_support::read_file;
using testing_support::run_split;
using testing_support::TempDir;
using testing_support::VfBuilder;

constexpr std::int32_t design_size = 10 << 20;
constexpr std::int32_t map_checksum = 0x5A5A0001;

// Two local fonts, input code 65 going to the second: the stopped run holds its runs in
// output 2, which the one-font run after it never opens.
Bytes two_font_map() {
    return VfBuilder()
        .pre("", map_checksum, design_size)
        .fnt_def1(0, 0x10203040, "lo")
        .fnt_def1(1, 0x50607080, "hi")
        .short_char(65, 0x0B1234, {vf_fnt_num_1, 33})
        .post()
        .bytes;
}

// Character 65 with a body of 300000 paint_0 commands: far past the input's buffer, so the
// output holds its runs where they lie in the input's view. With `refused_inside`, a boc
// follows the body instead of its eoc, which stops the run while the runs are held.
Bytes long_character(bool refused_inside) {
    if (!refused_inside) return testing_support::long_gf_character(design_size, map_checksum);
    GfBuilder g;
    g.pre("").boc(65, -1, 0, 79, 0, 3).append(Bytes(300000, gf_paint_0));
    g.boc(65, -1, 0, 79, 0, 3);
    return g.bytes;
}

TEST(InProcessRuns, AStopWhileRunsAreHeldLeavesTheNextRunCorrect) {
    TempDir dir;
    const auto first = run_split(halvora_main, ".gf", one_font_split_map(map_checksum, design_size),
                                 long_character(false));
    ASSERT_EQ(first.code, 0) << first.console;
    const Bytes expected = read_file("lo.gf");
    ASSERT_GT(expected.size(), 300000u);

    const auto stopped = run_split(halvora_main, ".gf", two_font_map(), long_character(true));
    EXPECT_EQ(stopped.code, 4) << stopped.console;
    EXPECT_TRUE(stopped.console.ends_with(" Bad GF file! (use GFtype for details)\n"))
        << stopped.console;

    const auto again = run_split(halvora_main, ".gf", one_font_split_map(map_checksum, design_size),
                                 long_character(false));
    EXPECT_EQ(again.code, 0) << again.console;
    EXPECT_EQ(again.console, first.console);
    EXPECT_EQ(hex(read_file("lo.gf")), hex(expected));
}

// Where the system gives no views of the input, the long body goes through the buffers:
// the output and the console are those of a run with views.
TEST(WithoutViews, ALongBodyIsCopiedAsWithViews) {
    TempDir dir;
    const auto viewed = run_split(
        halvora_main, ".gf", one_font_split_map(map_checksum, design_size), long_character(false));
    ASSERT_EQ(viewed.code, 0) << viewed.console;
    const Bytes expected = read_file("lo.gf");
    const auto read = run_split(halvora_main, ".gf", one_font_split_map(map_checksum, design_size),
                                long_character(false), true);
    EXPECT_EQ(read.code, 0) << read.console;
    EXPECT_EQ(read.console, viewed.console);
    EXPECT_EQ(hex(read_file("lo.gf")), hex(expected));
}

} // namespace
