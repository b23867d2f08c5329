// The body copy of the GF pass (font_copy_commands) against the command walk it stands for:
// over a file of commands with parameters of every length, each call stops at the same
// command, leaves the input at the same position, and the outputs, which take the stretches
// between stops in turn, hold the same bytes. The file spans several views of the input,
// and the commands that cross from one view to the next are looked at again in the next.
#include "font_file.h"
#include "gf_body_copy.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Bytes 0-199 are one-byte commands; 200-206 take 1 to 7 parameter bytes; 255 stops the
// scan (length 0).
constexpr std::uint8_t stop_command = 255;

std::array<std::uint8_t, 256> command_lengths() {
    std::array<std::uint8_t, 256> length{};
    for (int b = 0; b < 256; ++b)
        length[static_cast<std::size_t>(b)] = b < 200    ? 1
                                              : b <= 206 ? static_cast<std::uint8_t>(b - 198)
                                                         : 0;
    return length;
}

const std::array<std::uint8_t, 256> lengths = command_lengths();

std::uint64_t not_one_byte(const unsigned char *p) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        if (lengths[p[k]] != 1) mask |= std::uint64_t{1} << k;
    return mask;
}

// `shift` one-byte commands, then mostly multi-byte commands (their parameter bytes may look
// like any command) with a stop now and then, and at the end a command cut short by the end
// of the file.
Bytes command_file(int shift) {
    Bytes b(static_cast<std::size_t>(shift), 7);
    std::uint32_t seed = 99;
    const auto next = [&seed](std::uint32_t limit) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % limit;
    };
    while (b.size() < 3 * font_copy_view + 5000) {
        // Stops often in the first view, seldom after it, so that scans run across the
        // ends of views.
        const std::uint32_t pick = next(1000);
        if (pick == 0 && (b.size() < font_copy_view || next(300) == 0)) {
            b.push_back(stop_command);
        } else if (pick < 300) {
            b.push_back(static_cast<std::uint8_t>(next(200)));
        } else {
            const int command = 200 + static_cast<int>(next(7));
            b.push_back(static_cast<std::uint8_t>(command));
            for (int i = 0; i < lengths[static_cast<std::size_t>(command)] - 1; ++i)
                b.push_back(static_cast<std::uint8_t>(next(256)));
        }
    }
    b.push_back(206); // seven bytes, of which the file holds three
    b.push_back(1);
    b.push_back(2);
    return b;
}

struct Walk {
    std::vector<std::int32_t> stops; // the input's position at each stop command
    Bytes out[2];
};

// Copies the whole file as the GF pass copies a body: commands to one output up to a stop
// command, which goes to it too, then on with the other output. The copy may also stop
// early, at a command that does not end within the input's buffer; such a command is then
// taken byte by byte, as is one cut short by the end of the file.
Walk walk(bool bulk, std::int64_t size) {
    FontFile in, out[2];
    font_assign(in, "in");
    font_assign(out[0], "a");
    font_assign(out[1], "b");
    EXPECT_TRUE(font_open_read(in));
    EXPECT_TRUE(font_open_write(out[0]));
    EXPECT_TRUE(font_open_write(out[1]));
    Walk w;
    int k = 0;
    while (!font_eof(in)) {
        if (bulk) {
            font_copy_commands(in, out[k], lengths, [](const unsigned char *src, int i, int fill) {
                return font_scan_commands(src, i, fill, lengths, not_one_byte);
            });
        } else {
            // Command by command, as far as whole commands of length 1 or more reach.
            while (!font_eof(in)) {
                const int n = lengths[in.buffer[static_cast<std::size_t>(in.buf_index)]];
                if (n == 0 || font_length(in) + n > size) break;
                for (int i = 0; i < n; ++i)
                    font_put_byte(out[k], font_get_byte(in));
            }
        }
        if (font_eof(in)) break;
        const int command = font_get_byte(in);
        font_put_byte(out[k], command);
        const int n = lengths[static_cast<std::size_t>(command)];
        if (n == 0) {
            w.stops.push_back(font_position(in) - 1);
            k = 1 - k;
        }
        for (int i = 1; i < n && !font_eof(in); ++i)
            font_put_byte(out[k], font_get_byte(in));
    }
    font_close(out[0]);
    font_close(out[1]);
    font_close(in);
    host_commit_outputs();
    w.out[0] = read_file("a");
    w.out[1] = read_file("b");
    return w;
}

TEST(FontCopyCommands, StopsWhereTheCommandWalkStops) {
    for (int shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        TempDir dir;
        const Bytes data = command_file(shift);
        write_file("in", data);
        const auto size = static_cast<std::int64_t>(data.size());
        const Walk expected = walk(false, size);
        const Walk bulk = walk(true, size);
        EXPECT_EQ(bulk.stops, expected.stops);
        EXPECT_GT(expected.stops.size(), 100u);
        EXPECT_EQ(bulk.out[0].size() + bulk.out[1].size(), data.size());
        EXPECT_TRUE(bulk.out[0] == expected.out[0]);
        EXPECT_TRUE(bulk.out[1] == expected.out[1]);
    }
}

} // namespace

namespace {

// The GF body's mask marks exactly the bytes whose command is not one byte long, in the
// processor's vector form and in the byte-by-byte form alike: every byte value at positions
// in each of the four 16-byte lanes, among one-byte commands.
TEST(GfBodyMask, MarksTheBytesOfCommandsLongerOrShorterThanOne) {
    for (int b = 0; b < 256; ++b) {
        for (int at : {0, 15, 16, 31, 47, 63}) {
            unsigned char block[64] = {}; // paint_0: one byte
            block[at] = static_cast<unsigned char>(b);
            const std::uint64_t expected =
                gf_command_length[static_cast<std::size_t>(b)] != 1 ? std::uint64_t{1} << at : 0;
            EXPECT_EQ(gf_not_one_byte(block), expected) << b << " at " << at;
            EXPECT_EQ(gf_not_one_byte_scalar(block), expected) << b << " at " << at;
        }
    }
    EXPECT_EQ(gf_command_length[gf_no_op], 1);
}

} // namespace
