// The console of a POSIX host: standard output written in pieces, standard input read in
// chunks, and the line a terminal gets at the end.
#include "host.h"
#include "host_private.h"

#include <cerrno>
#include <string>
#include <unistd.h>

using namespace host_private;

namespace host_private {

Console console;

void write_last_words(const char *text, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // Retries after EINTR and resumes after a partial write; any other failure or a zero-byte
        // write ends it silently, since nothing is left to report it to, unlike write_stdout,
        // which throws.
        const ssize_t n = ::write(1, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void end_terminal_line() {
    // Nothing is added in memory mode, after a failed write, before any byte has gone out
    // (last_out below 0), or when the last byte sent already ended a line.
    if (console.memory || console.out_failed || console.last_out < 0 || console.last_out == '\n')
        return;
    if (::isatty(1) == 1) write_last_words("\n", 1);
}

} // namespace host_private

namespace {

constexpr std::size_t console_chunk_bytes = 4096; // standard input is read this much at a time

void write_stdout(const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write or a full disk counts as a short write; any other error keeps the
            // system's own number.
            int err = (n < 0 && errno != ENOSPC) ? errno : exit_short_write;
            console.out_failed = true;
            throw ProgramStop{err};
        }
        done += static_cast<std::size_t>(n);
    }
    // Remembers the final byte for end_terminal_line to test.
    if (!text.empty()) console.last_out = static_cast<unsigned char>(text.back());
}

// Makes sure at least one unread character is buffered, if the input has any.
bool fill_input() {
    if (console.in_pos < console.in.size()) return true;
    // In memory mode, or once end of input has been seen, no further read of descriptor 0 is
    // tried.
    if (console.memory || console.in_done) return false;
    console.in.clear();
    console.in_pos = 0;
    char chunk[console_chunk_bytes];
    for (;;) {
        ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) runtime_error(errno);
        if (n == 0) {
            console.in_done = true;
            return false;
        }
        // The chunk replaces the consumed buffer, with in_pos already set back to 0.
        console.in.assign(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

} // namespace

void con_write(std::string_view text) {
    console.out.append(text);
    // Output gathers until 8192 bytes are pending; memory mode never flushes.
    if (!console.memory && console.out.size() >= 8192) con_flush();
}

void con_write_char(char ch) {
    con_write(std::string_view(&ch, 1));
}

void con_write_int(long value) {
    con_write(std::to_string(value));
}

void con_line(std::string_view text) {
    con_write(text);
    con_write("\n");
}

void con_flush() {
    if (console.memory || console.out.empty() || console.out_failed) return;
    std::string pending;
    // Swapping first leaves console.out empty even when write_stdout throws, and out_failed then
    // stops later flushes.
    pending.swap(console.out);
    write_stdout(pending);
}

int con_peek() {
    if (!fill_input()) return -1;
    return static_cast<unsigned char>(console.in[console.in_pos]);
}

int con_get() {
    int ch = con_peek();
    if (ch >= 0) ++console.in_pos;
    return ch;
}

bool con_at_line_end() {
    int ch = con_peek();
    return ch < 0 || ch == '\r' || ch == '\n';
}

void con_skip_line_end() {
    int ch = con_peek();
    // CR, LF and CR LF each count as one line end, so "\r\n" consumes two bytes and "\r\r" only
    // one.
    if (ch == '\r') {
        con_get();
        if (con_peek() == '\n') con_get();
    } else if (ch == '\n') {
        con_get();
    }
}

bool con_exhausted() {
    return con_peek() < 0;
}

std::string con_read_line(std::size_t limit) {
    // Pending output is written before reading, so a prompt shows before the read waits.
    con_flush();
    std::string line;
    while (!con_at_line_end()) {
        int ch = con_get();
        // Characters past the limit are still consumed but dropped: with limit 3, "abcdef\n" gives
        // "abc" and the next read starts after the newline.
        if (line.size() < limit) line.push_back(static_cast<char>(ch));
    }
    con_skip_line_end();
    return line;
}
