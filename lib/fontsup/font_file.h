// Buffered files of bytes (FontFile) and of 4-byte big-endian words (WordFile).
// The per-record calls touch only the 4096-byte buffer; the system is called once a buffer.
#pragma once

#include "host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The buffer size in bytes: the system is read or written once per buffer, which is 4096 records
// of a FontFile and 1024 of a WordFile.
constexpr int font_buffer_bytes = 4096;

template <int RecordSize> struct BufferedFile {
    static constexpr int capacity = font_buffer_bytes / RecordSize; // in records

    std::string name;             // at most 79 characters
    int fd = -1;
    // font_position adds buf_index to this: after 4100 bytes are read it is 4096 and buf_index is
    // 4.
    std::int32_t base_count = 0;  // records before the current buffer
    std::uint16_t buf_index = 0;  // next record in the buffer
    // Zero once a refill finds nothing, which is what font_eof tests; the get calls then keep
    // reading record 0, zeroed by font_refill.
    std::uint16_t buf_fill = 0;   // valid records in the buffer (reading)
    std::int16_t mode = 0;        // 0 closed, 1 reading, 2 writing
    // Set by a read shorter than a full buffer, so the next refill reads nothing and gives an
    // empty buffer.
    bool at_end = false;          // the system reported the end of the file
    std::unique_ptr<unsigned char[]> buffer;

    BufferedFile() = default;
    BufferedFile(const BufferedFile &) = delete;
    BufferedFile &operator=(const BufferedFile &) = delete;
    // Releases the file without writing its buffer: a fatal stop leaves an output holding
    // only what was written out.
    ~BufferedFile() { host_close(fd); }
};

using FontFile = BufferedFile<1>;
using WordFile = BufferedFile<4>;

// Resets the name (cut to 79 characters) and the counters; the descriptor and buffer are left
// alone, so it is called before an open.
template <int R> void font_assign(BufferedFile<R> &file, std::string_view name) {
    file.name.assign(name.substr(0, 79));
    file.base_count = 0;
    file.buf_index = 0;
    file.buf_fill = 0;
    file.mode = 0;
}

// Counts the used buffer into base_count and then reads the next one. A trailing part of a record
// is dropped: a 10-byte WordFile gives buf_fill 2, and its last 2 bytes are never read.
template <int R> void font_refill(BufferedFile<R> &file) {
    file.base_count += file.buf_fill;
    if (file.at_end) {
        file.buf_fill = 0;
    } else {
        std::size_t want = static_cast<std::size_t>(font_buffer_bytes);
        std::size_t got = host_read(file.fd, file.buffer.get(), want);
        if (got < want) file.at_end = true;
        file.buf_fill = static_cast<std::uint16_t>(got / R);
    }
    // Zeroing record 0 of an empty buffer makes every get past the end return 0.
    if (file.buf_fill == 0)
        for (int i = 0; i < R; ++i) file.buffer[i] = 0;
    file.buf_index = 0;
}

// Writes the buf_index records held and advances base_count by them, so positions stay counted in
// records.
template <int R> void font_flush(BufferedFile<R> &file) {
    if (file.buf_index > 0) {
        host_write(file.fd, file.buffer.get(), static_cast<std::size_t>(file.buf_index) * R);
        file.base_count += file.buf_index;
    }
    file.buf_index = 0;
}

// The buffer is flushed only in writing mode; a read buffer is simply released.
template <int R> void font_close(BufferedFile<R> &file) {
    if (file.mode == 2) font_flush(file);
    if (file.mode != 0) file.buffer.reset();
    file.mode = 0;
    host_close(file.fd);
    file.fd = -1;
}

// Any open file is closed first. The first buffer is read at once, so font_eof is already true for
// an empty file before the first get.
template <int R> bool font_open_read(BufferedFile<R> &file) {
    if (file.mode != 0) font_close(file);
    file.fd = host_open_read(file.name);
    if (file.fd < 0) return false;
    file.buffer.reset(new unsigned char[font_buffer_bytes]);
    file.buf_fill = 0;
    file.base_count = 0;
    file.at_end = false;
    file.mode = 1;
    font_refill(file);
    return true;
}

template <int R> bool font_open_write(BufferedFile<R> &file) {
    if (file.mode != 0) font_close(file);
    file.fd = host_create(file.name);
    if (file.fd < 0) return false;
    file.buffer.reset(new unsigned char[font_buffer_bytes]);
    file.buf_index = 0;
    file.base_count = 0;
    file.mode = 2;
    return true;
}

// True right after the last byte has been taken, since font_get_byte refills as soon as it passes
// the end of a buffer.
inline bool font_eof(const FontFile &file) { return file.buf_fill == 0; }

inline std::int32_t font_position(const FontFile &file) {
    return file.base_count + file.buf_index;
}

// The byte is read before the index moves; at the end buf_fill is 0, so the index stays at 0 and
// the zeroed byte is returned each time.
inline int font_get_byte(FontFile &file) {
    int b = file.buffer[file.buf_index];
    if (file.buf_fill != 0) {
        if (++file.buf_index >= file.buf_fill) font_refill(file);
    }
    return b;
}

// A full buffer is written only when the next byte arrives or at font_close.
inline void font_put_byte(FontFile &file, int b) {
    if (file.buf_index >= FontFile::capacity) font_flush(file);
    file.buffer[file.buf_index++] = static_cast<unsigned char>(b);
}

inline std::int32_t word_get(WordFile &file) {
    const unsigned char *p = file.buffer.get() + 4 * file.buf_index;
    // Big-endian: bytes 00 00 01 02 give 258, and FF FF FF FE become -2 after the cast to a signed
    // word.
    std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                      (std::uint32_t{p[2]} << 8) | p[3];
    if (file.buf_fill != 0) {
        if (++file.buf_index >= file.buf_fill) font_refill(file);
    }
    return static_cast<std::int32_t>(v);
}

inline void word_put(WordFile &file, std::int32_t value) {
    if (file.buf_index >= WordFile::capacity) font_flush(file);
    unsigned char *p = file.buffer.get() + 4 * file.buf_index++;
    auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
