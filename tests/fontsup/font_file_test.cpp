// The buffered files: read-ahead, refills, flushes and word byte order.
#include "font_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// A file of no bytes is at its end straight after opening; a get there yields 0 and leaves the
// position at 0, so reading past the end never moves it.
TEST(FontFile, EmptyFileIsAtEndAtOnce) {
    TempDir dir;
    write_file("empty", {});
    FontFile f;
    font_assign(f, "empty");
    ASSERT_TRUE(font_open_read(f));
    EXPECT_TRUE(font_eof(f));
    EXPECT_EQ(font_position(f), 0);
    EXPECT_EQ(font_get_byte(f), 0);
    EXPECT_EQ(font_position(f), 0);
    font_close(f);
}

// The parameter is the size in bytes of the file that is written and then read back.
class FontFileRead : public ::testing::TestWithParam<std::size_t> {};

// Values and positions run on without a seam across refills; past the end gets give 0.
TEST_P(FontFileRead, DeliversEveryByteThenZeros) {
    TempDir dir;
    Bytes data = pattern(GetParam());
    write_file("data", data);
    FontFile f;
    font_assign(f, "data");
    ASSERT_TRUE(font_open_read(f));
    // Each byte is checked together with the end flag and the position before it is read, so a
    // refill that skips, repeats or miscounts a byte shows up at that index.
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_FALSE(font_eof(f)) << i;
        ASSERT_EQ(font_position(f), static_cast<std::int32_t>(i));
        ASSERT_EQ(font_get_byte(f), data[i]) << i;
    }
    EXPECT_TRUE(font_eof(f));
    EXPECT_EQ(font_position(f), static_cast<std::int32_t>(data.size()));
    // Two gets past the end, not one, show that later gets also yield 0 and the position stays at
    // the file size.
    EXPECT_EQ(font_get_byte(f), 0);
    EXPECT_EQ(font_get_byte(f), 0);
    EXPECT_EQ(font_position(f), static_cast<std::int32_t>(data.size()));
}

// The buffer size as std::size_t, so it can be compared with container sizes without sign
// warnings.
constexpr std::size_t buffer = font_buffer_bytes;
// The sizes sit on both sides of 4096 and of the buffer size, and the last one ends 5000 bytes
// into a third buffer, so refills happen exactly at, just before and just after each boundary.
INSTANTIATE_TEST_SUITE_P(Sizes, FontFileRead,
                         ::testing::Values(1, 4095, 4096, 4097, buffer - 1, buffer, buffer + 1,
                                           2 * buffer + 5000));

TEST(FontFile, FullBufferIsWrittenOnlyWhenTheNextByteArrives) {
    TempDir dir;
    FontFile f;
    font_assign(f, "out");
    ASSERT_TRUE(font_open_write(f));
    // put takes an int, and the checks below expect only its low 8 bits in the file; out[buffer -
    // 1] is expected to be 255, the low byte of buffer - 1, which holds when the buffer size is a
    // multiple of 256.
    for (int i = 0; i < font_buffer_bytes; ++i)
        font_put_byte(f, i);
    // A full buffer is kept back: nothing has reached the descriptor until one more byte needs
    // room.
    EXPECT_EQ(written_to(f.fd).size(), 0u);
    EXPECT_EQ(font_position(f), font_buffer_bytes);
    font_put_byte(f, 300); // low 8 bits: 44
    EXPECT_EQ(written_to(f.fd).size(), buffer);
    EXPECT_EQ(font_position(f), font_buffer_bytes + 1);
    font_close(f);
    // The output stays a hidden temporary until it is committed, so the file cannot be read under
    // its name before this call.
    host_commit_outputs();
    Bytes out = read_file("out");
    ASSERT_EQ(out.size(), buffer + 1);
    EXPECT_EQ(out[buffer - 1], 255);
    EXPECT_EQ(out[buffer], 44);
}

// No byte after the buffer fills forces a write, so close has to write the whole buffer itself.
TEST(FontFile, ABufferfulOfPutsIsWrittenAtClose) {
    TempDir dir;
    FontFile f;
    font_assign(f, "out");
    ASSERT_TRUE(font_open_write(f));
    for (int i = 0; i < font_buffer_bytes; ++i)
        font_put_byte(f, i);
    EXPECT_EQ(written_to(f.fd).size(), 0u);
    font_close(f);
    host_commit_outputs();
    EXPECT_EQ(read_file("out").size(), buffer);
}

// host_copy between files at their own positions: by the system between two files of one
// file system, by reads and writes where the system refuses (a device as the output).
struct HostCopyCase {
    const char *name;
    const char *out;     // the output's path
    std::int64_t skip;   // input bytes read before the copy
    std::int64_t count;  // bytes asked
    std::int64_t copied; // bytes the copy reports, -1 for a run-time error
    const char *console; // console text of the run
};

// host_run_in_memory takes a function with no arguments, so the copy's arguments and its result
// travel through these globals.
int copy_in = -1, copy_out = -1;
std::int64_t copy_count = 0, copy_result = 0;
void run_host_copy() {
    copy_result = host_copy(copy_in, copy_out, copy_count);
}

TEST(HostCopy, CopiesFromEachFilesPositionOrStopsWithTheWriteError) {
    TempDir dir;
    // The input spans more than three buffers, so a full copy cannot be done within a single
    // buffer.
    const Bytes data = pattern(3 * font_buffer_bytes + 77);
    const auto size = static_cast<std::int64_t>(data.size());
    write_file("in", data);
    const HostCopyCase cases[] = {
        {"all of it", "out", 0, size, size, ""},
        {"from a position", "out", 1000, 100000, 100000, ""},
        {"past the end", "out", 5, size, size - 5, ""},
        {"nothing", "out", 0, 0, 0, ""},
        {"to a full device", "/dev/full", 0, size, -1, "Runtime error 101\n"},
    };
    for (const HostCopyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are opened again for each case, so every case starts with the input at offset
        // 0 and an empty output.
        copy_in = ::open("in", O_RDONLY);
        copy_out = ::open(c.out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(copy_in, 0);
        ASSERT_GE(copy_out, 0);
        unsigned char skipped[2000];
        // A plain read moves the input's position by skip bytes; the 2000-byte array holds the
        // largest skip, 1000.
        ASSERT_EQ(::read(copy_in, skipped, static_cast<std::size_t>(c.skip)), c.skip);
        ::write(copy_out, "head", 4);
        copy_count = c.count;
        // The result is preset to -1 so that a copy stopped by the run-time error, which never
        // assigns it, matches the -1 the case expects.
        copy_result = -1;
        // The error case is expected to print "Runtime error 101" and end the run with exit code
        // 101, not to return to the test.
        const int code = host_run_in_memory(HostSetup{}, run_host_copy);
        EXPECT_EQ(host_take_output(), c.console);
        EXPECT_EQ(code, c.copied < 0 ? 101 : 0);
        EXPECT_EQ(copy_result, c.copied);
        if (c.copied >= 0) {
            // Both positions moved on by the bytes copied.
            EXPECT_EQ(::lseek(copy_in, 0, SEEK_CUR), c.skip + c.copied);
            EXPECT_EQ(::lseek(copy_out, 0, SEEK_CUR), 4 + c.copied);
            Bytes expected = {'h', 'e', 'a', 'd'};
            expected.insert(expected.end(), data.begin() + c.skip,
                            data.begin() + c.skip + c.copied);
            EXPECT_EQ(read_file(c.out), expected);
        }
        ::close(copy_in);
        ::close(copy_out);
    }
}

// host_write_spans: every span in order, whatever their sizes and number (empty ones among
// them), or the write error.
struct WriteSpansCase {
    std::vector<std::size_t> sizes;
    const char *out;
};

int spans_out = -1;
std::vector<HostSpan> spans;
void run_write_spans() {
    host_write_spans(spans_out, spans.data(), static_cast<int>(spans.size()));
}

TEST(HostWriteSpans, WritesEverySpanInOrderOrStopsWithTheWriteError) {
    TempDir dir;
    const Bytes data = pattern(5 * font_buffer_bytes);
    const std::size_t buffer = font_buffer_bytes;
    // host_max_spans spans, every third one empty, the others growing by 37 bytes: k = 0 gives 0,
    // k = 1 gives 1037, k = 2 gives 1074, k = 3 gives 0.
    std::vector<std::size_t> many(host_max_spans);
    for (std::size_t k = 0; k < many.size(); ++k)
        many[k] = k % 3 == 0 ? 0 : 1000 + 37 * k;
    const WriteSpansCase cases[] = {
        {{}, "out"},
        {{0, 0}, "out"},
        {{0, 1}, "out"},
        {{1, 0}, "out"},
        {{1, 1}, "out"},
        {{buffer, 5}, "out"},
        {{7, 3 * buffer + 70}, "out"},
        {{3, 0, buffer, 9, 0, 2 * buffer}, "out"},
        {many, "out"},
        {{buffer, 0}, "/dev/full"},
        {{0, buffer}, "/dev/full"},
        {{3, buffer}, "/dev/full"},
    };
    for (const WriteSpansCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sizes.size() << " spans to " << c.out);
        spans_out = ::open(c.out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(spans_out, 0);
        // Each span starts where the one before ends, one byte further on, so that a span
        // written twice, left out or out of order changes what the file holds.
        spans.clear();
        Bytes expected;
        std::size_t at = 0;
        for (std::size_t size : c.sizes) {
            // Each case must fit in the pattern data, counting the sizes and the one-byte gaps
            // between spans.
            ASSERT_LE(at + size, data.size());
            spans.push_back({data.data() + at, size});
            expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + size));
            // With sizes {3, 0, buffer}, the spans start at 0, 4 and 5: byte 3 is never written,
            // and the empty span takes up no bytes.
            at += size + 1;
        }
        const int code = host_run_in_memory(HostSetup{}, run_write_spans);
        // A case counts as failing only when it has a byte to write; spans that all have size 0
        // write nothing, even to /dev/full.
        const bool full = std::string(c.out) == "/dev/full" && !expected.empty();
        EXPECT_EQ(host_take_output(), full ? "Runtime error 101\n" : "");
        EXPECT_EQ(code, full ? 101 : 0);
        if (!full) {
            EXPECT_EQ(read_file(c.out), expected);
        }
        ::close(spans_out);
    }
}

// The hidden temporaries among a directory's entries.
std::size_t temporaries(const std::filesystem::path &dir) {
    // Counts names that begin with a dot; it reads name[0], so it expects every name to be
    // non-empty.
    std::size_t n = 0;
    for (const std::string &name : files_in(dir))
        n += name[0] == '.';
    return n;
}

// An output is a hidden temporary until the run commits it; a run that ends otherwise
// removes it and leaves the file of an earlier run as it was.
TEST(FontFile, OutputTakesItsNameOnlyWhenCommitted) {
    TempDir dir;
    for (const char *name : {"new", "old"})
        for (bool commit : {false, true}) {
            SCOPED_TRACE(std::string(name) + (commit ? ", committed" : ", discarded"));
            // Each run starts with no "new" and with "old" back at {1, 2, 3}, so a run that
            // committed earlier does not affect the next one.
            std::filesystem::remove("new");
            write_file("old", {1, 2, 3});
            // What the name held before the run; after a discard it must read the same again.
            const Bytes before = read_file(name);
            FontFile f;
            font_assign(f, name);
            ASSERT_TRUE(font_open_write(f));
            font_put_byte(f, 9);
            font_close(f);
            // Closing leaves the bytes in the one temporary and does not touch the name; only the
            // commit or discard that follows decides.
            EXPECT_EQ(temporaries("."), 1u);
            EXPECT_EQ(read_file(name), before);
            if (commit)
                host_commit_outputs();
            else
                host_discard_outputs();
            // Both ending a run with a commit and ending it with a discard remove the temporary.
            EXPECT_EQ(temporaries("."), 0u);
            EXPECT_EQ(read_file(name), commit ? Bytes{9} : before);
            // "new" exists only after it was committed; a discarded "new" leaves nothing behind.
            EXPECT_EQ(std::filesystem::exists("new"), commit && std::string(name) == "new");
        }
}

TEST(FontFile, ReopeningAWritingFileForReadingFlushesIt) {
    TempDir dir;
    FontFile f;
    font_assign(f, "out");
    ASSERT_TRUE(font_open_write(f));
    font_put_byte(f, 7);
    font_put_byte(f, 8);
    // The output has no name yet, so the reading open fails, but the bytes were written.
    EXPECT_FALSE(font_open_read(f));
    host_commit_outputs();
    EXPECT_EQ(read_file("out"), (Bytes{7, 8}));
}

TEST(FontFile, MissingFileOrDirectoryIsRefusedQuietly) {
    TempDir dir;
    std::filesystem::create_directory("adir");
    // A missing file, a directory and two wildcard patterns, each of which the open must refuse
    // without printing anything.
    for (const char *name : {"missing.gf", "adir", "a*.gf", "?"}) {
        FontFile f;
        font_assign(f, name);
        EXPECT_FALSE(font_open_read(f)) << name;
        // A refused open leaves the file with mode 0.
        EXPECT_EQ(f.mode, 0);
        // Closing the refused file, and then closing it again, is expected to end without a
        // failure.
        font_close(f);
        font_close(f);
    }
}

TEST(FontFile, DesignFormNamesReachTheHostFile) {
    TempDir dir;
    std::filesystem::create_directory("sub");
    write_file("sub/x.gf", {1, 2});
    // Backslash and slash both reach the same host file sub/x.gf.
    for (const char *name : {"sub\\x.gf", "sub/x.gf"}) {
        FontFile f;
        font_assign(f, name);
        ASSERT_TRUE(font_open_read(f)) << name;
        EXPECT_EQ(font_get_byte(f), 1);
    }
    // A drive letter in front of the host's absolute path is also expected to be accepted.
    std::string abs = "c:" + (dir.path() / "sub" / "x.gf").string();
    FontFile f;
    font_assign(f, abs);
    EXPECT_TRUE(font_open_read(f)) << abs;
}

TEST(WordFile, WordsAreBigEndianTwosComplement) {
    TempDir dir;
    WordFile w;
    font_assign(w, "words");
    ASSERT_TRUE(font_open_write(w));
    // 0x12345678 is expected as the bytes 12 34 56 78, most significant first, and -2 as FF FF FF
    // FE in two's complement.
    word_put(w, 0x12345678);
    word_put(w, -2);
    font_close(w);
    host_commit_outputs();
    EXPECT_EQ(read_file("words"), (Bytes{0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFE}));
    // The same WordFile is opened again, for reading, after the close and commit.
    ASSERT_TRUE(font_open_read(w));
    EXPECT_EQ(word_get(w), 0x12345678);
    EXPECT_EQ(word_get(w), -2);
    EXPECT_EQ(word_get(w), 0);
}

TEST(WordFile, TenByteFileDeliversTwoWordsThenZeros) {
    TempDir dir;
    // Ten bytes hold two whole words; the two 9s left over make no word, so every later get yields
    // 0.
    write_file("ten", {0, 0, 0, 1, 0, 0, 0, 2, 9, 9});
    WordFile w;
    font_assign(w, "ten");
    ASSERT_TRUE(font_open_read(w));
    EXPECT_EQ(word_get(w), 1);
    EXPECT_EQ(word_get(w), 2);
    EXPECT_EQ(word_get(w), 0);
    EXPECT_EQ(word_get(w), 0);
}

TEST(WordFile, TheWordAfterAFullBufferFlushesIt) {
    TempDir dir;
    WordFile w;
    font_assign(w, "words");
    ASSERT_TRUE(font_open_write(w));
    // capacity words are expected to fill exactly font_buffer_bytes, since the flush below writes
    // one buffer's worth.
    for (int i = 0; i < WordFile::capacity; ++i)
        word_put(w, i);
    EXPECT_EQ(written_to(w.fd).size(), 0u);
    word_put(w, WordFile::capacity);
    EXPECT_EQ(written_to(w.fd).size(), buffer);
    font_close(w);
    host_commit_outputs();
    ASSERT_TRUE(font_open_read(w));
    // Reading back checks the word that forced the flush as well, and then a 0 past the end.
    for (int i = 0; i <= WordFile::capacity; ++i)
        ASSERT_EQ(word_get(w), i);
    EXPECT_EQ(word_get(w), 0);
}

} // namespace
