// The GF body scan (gf_scan_commands) against the plain command walk, which steps from one
// command to the next by the length of each: over the bodies of METAFONT's own output at
// several resolutions and over bodies crowded with parameter bytes that look like commands,
// each seen through views of many sizes, so that a view's end cuts the bodies at every
// place; and the body copy through the input's real views with either scan.
#include "font_file.h"
#include "gf_body_copy.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

// The plain walk: where it stops in src[i, fill), at `fill`, at a command of length 0 or at
// one that does not end by `fill`.
int plain_walk(const unsigned char *src, int i, int fill) {
    while (i < fill) {
        const int n = gf_command_length[src[i]];
        if (n == 0 || i + n > fill) return i;
        i += n;
    }
    return i;
}

using Scan = int (*)(const unsigned char *, int, int);

// The scan as Halvora calls it (with the 256-bit instructions where the processor has them),
// and with the masks of the 128-bit instructions and of plain C++.
const Scan scans[] = {gf_scan_commands, gf_scan_commands_with<gf_block_masks>,
                      gf_scan_commands_with<gf_block_masks_scalar>};

// Walks data from `start` through views of `view` bytes, each view starting where the scan
// before stopped, as the body copy does, and checks every scan against the plain walk. A
// command longer than the view is stepped over whole, one of length 0 by its first byte; an
// eoc ends the walk where `to_eoc` says so. Returns the number of scans compared.
int compare_through_views(Scan scan, const Bytes &data, std::size_t start, int view, bool to_eoc) {
    int scans = 0;
    std::size_t pos = start;
    while (pos < data.size()) {
        const int shown = static_cast<int>(std::min<std::size_t>(view, data.size() - pos));
        const unsigned char *v = data.data() + pos;
        const int want = plain_walk(v, 0, shown);
        const int got = scan(v, 0, shown);
        ++scans;
        EXPECT_EQ(got, want) << "view of " << view << " bytes at " << pos;
        if (got != want) return scans;
        if (want == shown) {
            pos += static_cast<std::size_t>(shown);
            continue;
        }
        const int n = gf_command_length[v[want]];
        if (n == 0 && to_eoc && v[want] == gf_eoc) return scans;
        pos += static_cast<std::size_t>(want);
        if (n == 0)
            pos += 1;
        else if (want == 0)
            pos += static_cast<std::size_t>(n);
    }
    return scans;
}

std::uint32_t be32(const Bytes &b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Where the body of each character of a GF file begins: after the boc or boc1 to which the
// postamble's character locators point.
std::vector<std::size_t> body_starts(const Bytes &gf) {
    std::vector<std::size_t> starts;
    std::size_t end = gf.size();
    while (end > 0 && gf[end - 1] == gf_fill_byte)
        --end;
    if (end < 6 || gf[end - 6] != gf_post_post) return starts;
    std::size_t p = be32(gf, end - 5) + 37; // past post and its parameters
    while (p < end && gf[p] != gf_post_post) {
        const bool short_form = gf[p] == gf_char_loc0;
        const std::size_t boc = be32(gf, p + (short_form ? 7 : 14));
        starts.push_back(boc + (gf[boc] == gf_boc1 ? 6 : 25));
        p += short_form ? 11 : 18;
    }
    return starts;
}

// METAFONT's ecrm1000 at 600 dpi times each magnification, made once for all tests.
class GfScanOnMetafontOutput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        font_dir = std::make_unique<TempDir>(false);
        for (const int mag : {1, 8, 150}) {
            const auto mf = run_process(
                "mf",
                {"\\mode=ljfour; mag=" + std::to_string(mag) + "; nonstopmode; input ecrm1000"}, "",
                font_dir->str());
            ASSERT_TRUE(fs::exists(gf_file(mag))) << mf.output;
        }
    }
    static void TearDownTestSuite() { font_dir.reset(); }
    // METAFONT makes at most 32768 dpi (and reports overflows on the way there).
    static fs::path gf_file(int mag) {
        return font_dir->path() / ("ecrm1000." + std::to_string(std::min(600 * mag, 32768)) + "gf");
    }

    static inline std::unique_ptr<TempDir> font_dir;
};

TEST_F(GfScanOnMetafontOutput, StopsWhereThePlainWalkStops) {
    struct Case {
        int mag;
        std::vector<int> views;
    };
    std::vector<int> every_small_view;
    for (int v = 1; v <= 140; ++v)
        every_small_view.push_back(v);
    every_small_view.push_back(4099);
    every_small_view.push_back(1 << 20);
    // The largest file, seven megabytes, through fewer views.
    const Case cases[] = {{1, every_small_view},
                          {8, {1, 5, 63, 64, 65, 127, 129, 4099, 1 << 20}},
                          {150, {63, 65, 4099, 1 << 20}}};
    for (const Case &c : cases) {
        const Bytes gf = read_file(gf_file(c.mag).string());
        const std::vector<std::size_t> starts = body_starts(gf);
        ASSERT_EQ(starts.size(), 256u) << c.mag;
        // Paint and skip commands with parameters are what the scan is for: they occur at
        // every resolution.
        std::size_t with_parameters = 0;
        for (std::size_t s = starts[0]; s < gf.size(); ++s)
            with_parameters += gf_parameter_bytes(gf[s]) != 0;
        EXPECT_GT(with_parameters, 100u) << c.mag;
        for (const Scan scan : scans)
            for (const int view : c.views) {
                int compared = 0;
                for (const std::size_t start : starts)
                    compared += compare_through_views(scan, gf, start, view, true);
                EXPECT_GE(compared, 256) << "mag " << c.mag << ", view " << view;
                if (HasFailure()) return;
            }
    }
}

// The copy of the whole file through the input's views, with the scan and with the plain
// walk: the same outputs and the same stops, also where a view's end cuts a body.
TEST_F(GfScanOnMetafontOutput, CopyThroughTheViewsMatchesThePlainWalk) {
    TempDir dir;
    const Bytes data = read_file(gf_file(150).string());
    ASSERT_GT(data.size(), 3 * static_cast<std::size_t>(font_copy_view));
    write_file("in", data);
    const auto copy = [](auto scan) {
        FontFile in, out;
        font_assign(in, "in");
        font_assign(out, "out");
        EXPECT_TRUE(font_open_read(in));
        EXPECT_TRUE(font_open_write(out));
        std::vector<std::int32_t> stops;
        while (!font_eof(in)) {
            font_copy_commands(in, out, gf_command_length, scan);
            if (font_eof(in)) break;
            stops.push_back(font_position(in));
            font_put_byte(out, font_get_byte(in)); // one byte, as a command of length 1
        }
        font_close(out);
        font_close(in);
        host_commit_outputs();
        return std::make_pair(stops, read_file("out"));
    };
    const auto plain = copy(plain_walk);
    const auto scanned = copy(gf_scan_commands);
    EXPECT_GT(plain.first.size(), 256u);
    EXPECT_EQ(scanned.first, plain.first);
    EXPECT_TRUE(scanned.second == data);
    EXPECT_TRUE(plain.second == data);
}

// Bodies in which many parameter bytes look like commands with parameters, or like commands
// of length 0: chains of such bytes that only the walk from the start resolves, and, where
// they are fewer, single ones among stretches that the scan takes at once.
TEST(GfScan, StopsWhereThePlainWalkStopsOnCrowdedParameters) {
    const std::vector<int> look_alike = {64,  65,  66,  67,  68,  69,  71,  72, 73,
                                         239, 240, 241, 242, 243, 245, 250, 255};
    std::uint32_t seed = 7;
    const auto next = [&seed](std::uint32_t limit) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % limit;
    };
    for (const std::uint32_t look_alike_in_16 : {12u, 4u, 1u, 12u, 4u, 1u}) {
        Bytes b;
        while (b.size() < 20000) {
            const std::uint32_t pick = next(100);
            int command;
            if (pick < 25)
                command = static_cast<int>(next(64)); // paint_0 to paint_63
            else if (pick < 35)
                command = gf_new_row_0 + static_cast<int>(next(165));
            else if (pick < 90)
                command = (next(2) == 0 ? gf_paint1 : gf_skip1) + static_cast<int>(next(3));
            else if (pick < 96)
                command = gf_yyy;
            else
                command = look_alike[next(static_cast<std::uint32_t>(look_alike.size()))];
            b.push_back(static_cast<std::uint8_t>(command));
            const int params = command == gf_yyy ? 4 : gf_parameter_bytes(command);
            for (int k = 0; k < params; ++k)
                b.push_back(static_cast<std::uint8_t>(
                    next(16) < look_alike_in_16
                        ? look_alike[next(static_cast<std::uint32_t>(look_alike.size()))]
                        : static_cast<int>(next(256))));
        }
        for (const Scan scan : scans) {
            for (int view = 1; view <= 130; ++view)
                for (std::size_t start = 0; start < 3; ++start) // also in the middle of commands
                    compare_through_views(scan, b, start, view, false);
            compare_through_views(scan, b, 0, 1 << 20, false);
        }
        if (HasFailure()) return;
    }
}

// The masks of 64 bytes, with and without each kind of vector instructions, mark the bytes as the
// command lengths do: marked where a command is not one byte long, and paint1 to paint3 and
// skip1 to skip3 by their count of parameter bytes (the length less one).
TEST(GfScan, BlockMasksFollowTheCommandLengths) {
    for (int b = 0; b < 256; ++b) {
        const int length = gf_command_length[static_cast<std::size_t>(b)];
        const bool paint_or_skip =
            (b >= gf_paint1 && b < gf_boc) || (b > gf_skip0 && b < gf_new_row_0);
        const int params = paint_or_skip ? length - 1 : 0;
        EXPECT_EQ(gf_parameter_bytes(b), params) << b;
        for (const int at : {0, 1, 15, 16, 31, 33, 47, 48, 63}) {
            unsigned char block[64] = {};
            block[at] = static_cast<unsigned char>(b);
            const std::uint64_t bit = std::uint64_t{1} << at;
            std::vector<GfBlockMasks> masks = {gf_block_masks(block), gf_block_masks_scalar(block)};
#if defined(GF_SCAN_AVX2)
            if (__builtin_cpu_supports("avx2")) masks.push_back(gf_block_masks_avx2(block));
#endif
            for (const GfBlockMasks &m : masks) {
                EXPECT_EQ(m.marked, length != 1 ? bit : 0) << b << " at " << at;
                EXPECT_EQ(m.params1, params >= 1 ? bit : 0) << b << " at " << at;
                EXPECT_EQ(m.params2, params >= 2 ? bit : 0) << b << " at " << at;
                EXPECT_EQ(m.params3, params >= 3 ? bit : 0) << b << " at " << at;
            }
        }
    }
}

} // namespace
