// The bulk copy of the PK pass (font_copy) against the byte loop it stands for: the same
// bytes moved, the same input state after it (position, end-of-file test, the bytes that
// follow), the same output position and the same output file after its close. While the
// output is open, what is on disk is the start of that file (a long copy writes sooner).
#include "font_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::pattern;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::written_to;

struct CopyState {
    std::int64_t moved = 0;
    std::int32_t in_position = 0;
    bool in_eof = false;
    Bytes following; // up to 5000 bytes read after the copy
    std::int32_t out_position = 0;
    Bytes on_disk_before; // the output file while still open
    Bytes on_disk_after;  // after its close
};

void PrintTo(const CopyState &s, std::ostream *os) {
    *os << "moved " << s.moved << ", input at " << s.in_position << (s.in_eof ? " (end)" : "")
        << ", " << s.following.size() << " bytes following, output at " << s.out_position << ", "
        << s.on_disk_before.size() << " bytes on disk before close, " << s.on_disk_after.size()
        << " after";
}

bool operator==(const CopyState &a, const CopyState &b) {
    return a.moved == b.moved && a.in_position == b.in_position && a.in_eof == b.in_eof &&
           a.following == b.following && a.out_position == b.out_position &&
           a.on_disk_after == b.on_disk_after;
}

struct Copy {
    std::int64_t skip;    // bytes taken from the input before the copy
    std::int64_t prefill; // bytes put into the output before the copy
    std::int64_t count;
    bool drop; // copy to no output
};

// Runs one copy over "in" into "out", by font_copy or by a loop of gets and puts.
CopyState run_copy(const Copy &c, bool bulk) {
    FontFile in, out;
    font_assign(in, "in");
    font_assign(out, "out");
    EXPECT_TRUE(font_open_read(in));
    EXPECT_TRUE(font_open_write(out));
    for (std::int64_t i = 0; i < c.skip && !font_eof(in); ++i)
        font_get_byte(in);
    for (std::int64_t i = 0; i < c.prefill; ++i)
        font_put_byte(out, static_cast<int>(i & 0xFF));
    CopyState s;
    if (bulk) {
        s.moved = font_copy(in, c.drop ? nullptr : &out, c.count);
    } else {
        while (s.moved < c.count && !font_eof(in)) {
            const int b = font_get_byte(in);
            if (!c.drop) font_put_byte(out, b);
            ++s.moved;
        }
    }
    s.in_position = font_position(in);
    s.in_eof = font_eof(in);
    s.out_position = font_position(out);
    s.on_disk_before = written_to(out.fd);
    for (int i = 0; i < 5000 && !font_eof(in); ++i)
        s.following.push_back(static_cast<std::uint8_t>(font_get_byte(in)));
    font_close(out);
    font_close(in);
    host_commit_outputs();
    s.on_disk_after = read_file("out");
    return s;
}

// The input's size, and how many bytes are read from it before the copy: each pair is a test
// of its own, so that no one test runs long under the sanitizers.
class FontCopy
    : public ::testing::TestWithParam<std::tuple<std::int64_t, std::int64_t, std::int64_t>> {
  protected:
    TempDir dir;
};

TEST_P(FontCopy, ActsAsAByteLoop) {
    const auto [size, skip, prefill] = GetParam();
    const Bytes data = pattern(static_cast<std::size_t>(size));
    write_file("in", data);
    const std::int64_t big = std::int64_t{1} << 40;
    constexpr std::int64_t buffer = font_buffer_bytes;
    for (std::int64_t count :
         {std::int64_t{0}, std::int64_t{1}, buffer - 1, buffer + 1, 2 * buffer, font_copy_run - 1,
          font_copy_run + buffer + 1, font_copy_view + 1, size - skip, big})
        for (bool drop : {false, true}) {
            if (count < 0) continue;
            const Copy c{skip, prefill, count, drop};
            SCOPED_TRACE(testing::Message() << "count " << count << (drop ? ", dropped" : ""));
            const CopyState expected = run_copy(c, false);
            const CopyState bulk = run_copy(c, true);
            EXPECT_EQ(bulk, expected);
            ASSERT_LE(bulk.on_disk_before.size(), bulk.on_disk_after.size());
            EXPECT_TRUE(std::equal(bulk.on_disk_before.begin(), bulk.on_disk_before.end(),
                                   bulk.on_disk_after.begin()));
        }
}

// Files below, at and above one buffer, the longest read past it and one view of the input
// (a copy that crosses from one view to the next, and one that ends a few bytes before the
// file does, its look-ahead cut short by the end of the view); each read from before the copy
// not at all, one byte, a buffer but one, and past the first buffer; each with its output's
// buffer empty, holding one byte, a whole buffer and a buffer and one more (prefill). One
// test per (size, skip, prefill), so that none runs long under the sanitizers.
INSTANTIATE_TEST_SUITE_P(
    InputSizes, FontCopy,
    ::testing::Combine(
        ::testing::Values<std::int64_t>(0, 1, font_buffer_bytes, 2 * font_buffer_bytes + 808,
                                        font_copy_run + font_buffer_bytes, 2 * font_copy_run + 123,
                                        font_copy_view + font_buffer_bytes + 905),
        ::testing::Values<std::int64_t>(0, 1, font_buffer_bytes - 1, font_buffer_bytes + 904),
        ::testing::Values<std::int64_t>(0, 1, font_buffer_bytes, font_buffer_bytes + 1)));

// A PK pass in small: records of a few header bytes and a long or short body from one input,
// each to one of two outputs, the bodies moved by font_copy or by a byte loop. Long bodies
// go out as runs of the input's views that an output holds until a later write; the files
// and every position on the way must be those of the loop, whichever output comes next.
struct TwoOutputs {
    std::vector<std::int32_t> positions; // the outputs' and the input's after each record
    Bytes low, high;
};

TwoOutputs split_records(bool bulk) {
    FontFile in, out[2];
    font_assign(in, "in");
    font_assign(out[0], "low");
    font_assign(out[1], "high");
    EXPECT_TRUE(font_open_read(in));
    EXPECT_TRUE(font_open_write(out[0]));
    EXPECT_TRUE(font_open_write(out[1]));
    const std::int64_t bodies[] = {200000, 70000, 10, 5000, 300000, 65536 + 4100};
    TwoOutputs result;
    for (int record = 0; !font_eof(in); ++record) {
        FontFile &to = out[(record / 3 + record) % 2];
        for (int i = 0; i < 3 && !font_eof(in); ++i)
            font_put_byte(to, font_get_byte(in));
        const std::int64_t count = bodies[record % 6];
        if (bulk) {
            font_copy(in, &to, count);
        } else {
            for (std::int64_t i = 0; i < count && !font_eof(in); ++i)
                font_put_byte(to, font_get_byte(in));
        }
        result.positions.push_back(font_position(out[0]));
        result.positions.push_back(font_position(out[1]));
        result.positions.push_back(font_position(in));
    }
    font_close(out[0]);
    font_close(out[1]);
    font_close(in);
    host_commit_outputs();
    result.low = read_file("low");
    result.high = read_file("high");
    return result;
}

TEST(FontCopy, RecordsIntoTwoOutputsActAsAByteLoop) {
    TempDir dir;
    const Bytes data = pattern(3 * font_copy_view + 4321);
    write_file("in", data);
    const TwoOutputs expected = split_records(false);
    const TwoOutputs bulk = split_records(true);
    EXPECT_EQ(bulk.positions, expected.positions);
    EXPECT_EQ(bulk.low.size() + bulk.high.size(), data.size());
    EXPECT_TRUE(bulk.low == expected.low);
    EXPECT_TRUE(bulk.high == expected.high);
}

// An input that goes away while an output still holds runs of its view (as when a test sets
// the program's files up afresh) leaves the output's bytes as they were copied.
TEST(FontCopy, OutputKeepsItsRunsWhenTheInputGoesFirst) {
    TempDir dir;
    const Bytes data = pattern(3 * font_buffer_bytes);
    write_file("in", data);
    const std::int64_t copied = 2 * font_buffer_bytes + 10; // the view goes on behind them
    FontFile out;
    font_assign(out, "out");
    ASSERT_TRUE(font_open_write(out));
    {
        FontFile in;
        font_assign(in, "in");
        ASSERT_TRUE(font_open_read(in));
        font_put_byte(out, font_get_byte(in));
        ASSERT_EQ(font_copy(in, &out, copied - 1), copied - 1);
        // Past the input's buffer by more than a buffer: the copy hands the output runs of
        // the input's view, which are counted as put but not yet written.
        ASSERT_EQ(font_length(out), copied);
    }
    // Another view now, which may take the addresses of a view unmapped too early.
    write_file("other", Bytes(data.size(), 0xAA));
    FontFile other;
    font_assign(other, "other");
    ASSERT_TRUE(font_open_read(other));
    ASSERT_TRUE(font_view_at(other, font_buffer_bytes));
    font_close(out);
    host_commit_outputs();
    EXPECT_TRUE(read_file("out") == Bytes(data.begin(), data.begin() + copied));
}

// font_gather on its own: runs of any memory and bytes put, to two outputs in turn, reach the
// files in order, also when an output holds more runs than one write takes, and the
// positions count the runs at once. The runs are handed over as lying in the view of an
// input that is opened and never read.
TEST(FontGather, RunsAndPutsReachTheFilesInOrder) {
    TempDir dir;
    const Bytes source = pattern(200000);
    write_file("in", source);
    FontFile in;
    font_assign(in, "in");
    ASSERT_TRUE(font_open_read(in));
    FontFile out[2];
    font_assign(out[0], "a");
    font_assign(out[1], "b");
    ASSERT_TRUE(font_open_write(out[0]));
    ASSERT_TRUE(font_open_write(out[1]));
    Bytes expected[2];
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t limit) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % limit;
    };
    for (int step = 0; step < 600; ++step) {
        // Long stretches on one output (more runs than a write takes), then switches.
        const int k = step < 200 ? 0 : static_cast<int>(next(2));
        if (next(3) == 0) {
            const std::size_t n = next(step % 50 == 0 ? 70000 : 300);
            for (std::size_t i = 0; i < n; ++i) {
                const int b = static_cast<int>((step + i) & 0xFF);
                font_put_byte(out[k], b);
                expected[k].push_back(static_cast<std::uint8_t>(b));
            }
        } else {
            const std::size_t from = next(100000);
            const std::size_t n = next(5000);
            font_gather(in, out[k], source.data() + from, static_cast<std::int64_t>(n));
            expected[k].insert(expected[k].end(),
                               source.begin() + static_cast<std::ptrdiff_t>(from),
                               source.begin() + static_cast<std::ptrdiff_t>(from + n));
        }
        ASSERT_EQ(font_length(out[k]), static_cast<std::int64_t>(expected[k].size()));
    }
    font_close(out[0]);
    font_close(out[1]);
    host_commit_outputs();
    EXPECT_TRUE(read_file("a") == expected[0]);
    EXPECT_TRUE(read_file("b") == expected[1]);
}

} // namespace
