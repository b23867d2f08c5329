// Buffered files of bytes (FontFile) and of 4-byte big-endian words (WordFile).
// The per-record calls touch only the buffer; the system is called once a buffer. Outputs are
// temporaries until the run succeeds, so the buffer size is not observable: it is large
// enough that system calls cost little next to the bytes they move.
#pragma once

#include "halva.h"
#include "host.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

constexpr int font_buffer_bytes = 65536;

template <int RecordSize> struct BufferedFile {
    static constexpr int capacity = font_buffer_bytes / RecordSize; // in records

    std::string name; // at most max_name_length characters
    int fd = -1;
    std::int64_t base_count = 0; // records before the current buffer
    std::int32_t buf_index = 0;  // next record in the buffer
    std::int32_t buf_fill = 0;   // valid records in the buffer (reading)
    std::int16_t mode = 0;       // 0 closed, 1 reading, 2 writing
    bool at_end = false;         // the system reported the end of the file
    std::unique_ptr<unsigned char[]> buffer;
    // Reading: a read-only view of the file that font_copy writes from (view_len bytes from
    // offset view_at on), and the position the next read starts from when font_copy moved
    // past bytes without reading them (-1: the system's position is right).
    const unsigned char *view = nullptr;
    std::int64_t view_at = 0;
    std::int64_t view_len = 0;
    std::int64_t read_from = -1;
    // Reading: the output that holds runs of this file's view, or nullptr. Runs of a view
    // are held by one output at a time, so that a view is dropped after one write at most.
    BufferedFile *holder = nullptr;
    // Writing: runs of an input's view handed over where they lie (font_gather) instead of
    // being put in the buffer. The bytes not yet written are parts[0, part_count), each
    // run after the buffer's bytes put before it, then buffer[parts_end, buf_index). The
    // runs count in base_count already; they are written with the buffer, and the input
    // they come from (source) writes them before it drops its view or closes.
    HostSpan parts[host_max_spans];
    int part_count = 0;
    std::int32_t parts_end = 0;
    BufferedFile *source = nullptr;
    // Writing: a view that the input ended before this output wrote the runs held in it;
    // the output unmaps it once they are written, or when it ends.
    const unsigned char *kept_view = nullptr;
    std::int64_t kept_view_at = 0;
    std::int64_t kept_view_len = 0;

    BufferedFile() = default;
    BufferedFile(const BufferedFile &) = delete;
    BufferedFile &operator=(const BufferedFile &) = delete;
    // Releases the file without writing its buffer: after a fatal stop the output's
    // temporary is removed anyway. An input whose view an output still holds runs of hands
    // the view to that output, so that its bytes stay there until the output writes them.
    ~BufferedFile();
    // Drops the view, after writing the runs of it that an output holds.
    void drop_view();
    // Lets go of the input whose view this output holds runs of, unmapping a view that
    // input handed over; after the runs are written, or when they will never be.
    void release_source();
    // Moves the system's position to where the next read starts.
    void sync_position() {
        if (read_from >= 0) host_seek(fd, read_from);
        read_from = -1;
    }
};

using FontFile = BufferedFile<1>;
using WordFile = BufferedFile<4>;

template <int R> void font_assign(BufferedFile<R> &file, std::string_view name) {
    file.name.assign(name.substr(0, max_name_length));
    file.base_count = 0;
    file.buf_index = 0;
    file.buf_fill = 0;
    file.mode = 0;
}

// Reads the next buffer: `bytes` of it, a whole buffer unless a shorter look-ahead is enough.
template <int R> void font_refill(BufferedFile<R> &file, int bytes = font_buffer_bytes) {
    file.base_count += file.buf_fill;
    if (file.at_end) {
        file.buf_fill = 0;
    } else {
        file.sync_position();
        std::size_t want = static_cast<std::size_t>(bytes);
        std::size_t got = host_read(file.fd, file.buffer.get(), want);
        if (got < want) file.at_end = true;
        file.buf_fill = static_cast<std::int32_t>(got / R);
    }
    if (file.buf_fill == 0)
        for (int i = 0; i < R; ++i)
            file.buffer[i] = 0;
    file.buf_index = 0;
}

template <int R> void font_flush(BufferedFile<R> &file) {
    if (file.part_count > 0) {
        // The runs held, then the buffer's bytes put after the last of them.
        file.parts[file.part_count++] = {file.buffer.get() + file.parts_end,
                                         static_cast<std::size_t>(file.buf_index - file.parts_end) *
                                             R};
        host_write_spans(file.fd, file.parts, file.part_count);
        file.part_count = 0;
        file.parts_end = 0;
        file.base_count += file.buf_index;
        file.release_source();
    } else if (file.buf_index > 0) {
        host_write(file.fd, file.buffer.get(), static_cast<std::size_t>(file.buf_index) * R);
        file.base_count += file.buf_index;
    }
    file.buf_index = 0;
}

template <int R> void BufferedFile<R>::release_source() {
    if (source != nullptr) source->holder = nullptr;
    source = nullptr;
    if (kept_view != nullptr)
        host_unmap(kept_view, kept_view_at, static_cast<std::size_t>(kept_view_len));
    kept_view = nullptr;
}

template <int R> void BufferedFile<R>::drop_view() {
    if (view == nullptr) return;
    if (holder != nullptr) font_flush(*holder);
    host_unmap(view, view_at, static_cast<std::size_t>(view_len));
    view = nullptr;
    view_len = 0;
}

template <int R> BufferedFile<R>::~BufferedFile() {
    // No writes here: an output's runs go with it.
    release_source();
    if (holder != nullptr) {
        holder->source = nullptr;
        holder->kept_view = view;
        holder->kept_view_at = view_at;
        holder->kept_view_len = view_len;
    } else if (view != nullptr) {
        host_unmap(view, view_at, static_cast<std::size_t>(view_len));
    }
    host_close(fd);
}

template <int R> void font_close(BufferedFile<R> &file) {
    if (file.mode == 2) font_flush(file);
    if (file.mode != 0) file.buffer.reset();
    file.drop_view();
    file.read_from = -1;
    file.mode = 0;
    host_close(file.fd);
    file.fd = -1;
}

template <int R> bool font_open_read(BufferedFile<R> &file) {
    if (file.mode != 0) font_close(file);
    file.drop_view();
    file.read_from = -1;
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

// Every output of every program is opened here. The file is written as a temporary that
// takes the name when the run succeeds; a name that is a file the run reads, an earlier
// output or something other than a regular file is refused. `commit_last`: the file takes
// its name after every other output (a VF after the pieces it names).
template <int R> bool font_open_write(BufferedFile<R> &file, bool commit_last = false) {
    if (file.mode != 0) font_close(file);
    file.fd = host_create_output(file.name, commit_last);
    if (file.fd < 0) return false;
    file.buffer.reset(new unsigned char[font_buffer_bytes]);
    file.buf_index = 0;
    file.base_count = 0;
    file.part_count = 0;
    file.parts_end = 0;
    file.mode = 2;
    return true;
}

inline bool font_eof(const FontFile &file) {
    return file.buf_fill == 0;
}

// The records delivered (reading) or put (writing) so far, in 64 bits: the true length of
// an output, which may pass what the font formats' 32-bit offsets hold.
inline std::int64_t font_length(const FontFile &file) {
    return file.base_count + file.buf_index;
}

inline std::int32_t font_position(const FontFile &file) {
    // Font files hold 32-bit offsets; a position past them wraps instead of overflowing.
    return static_cast<std::int32_t>(font_length(file));
}

inline int font_get_byte(FontFile &file) {
    int b = file.buffer[file.buf_index];
    if (file.buf_fill != 0) {
        if (++file.buf_index >= file.buf_fill) font_refill(file);
    }
    return b;
}

inline void font_put_byte(FontFile &file, int b) {
    if (file.buf_index >= FontFile::capacity) font_flush(file);
    file.buffer[file.buf_index++] = static_cast<unsigned char>(b);
}

inline std::int32_t word_get(WordFile &file) {
    const unsigned char *p = file.buffer.get() + 4 * file.buf_index;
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

// Puts `count` bytes as that many font_put_byte calls would.
inline void font_put_bytes(FontFile &file, const unsigned char *bytes, std::int64_t count) {
    while (count > 0) {
        if (file.buf_index >= FontFile::capacity) font_flush(file);
        std::int64_t n = FontFile::capacity - file.buf_index;
        if (n > count) n = count;
        std::memcpy(file.buffer.get() + file.buf_index, bytes, static_cast<std::size_t>(n));
        file.buf_index = static_cast<std::int32_t>(file.buf_index + n);
        bytes += n;
        count -= n;
    }
}

// The shortest run of a view worth handing over where it lies: a shorter one costs less
// copied into the buffer than as one of the few runs that a write takes.
constexpr std::int64_t font_gather_least = 4096;

// Hands `count` bytes that lie in the view of the input `from` to an output: they are
// written where they lie, after the bytes put before them, with the output's buffer, and at
// the latest before `from` drops the view or closes. Another output that holds runs of the
// input's view writes them first, and so does this output with runs of another input's.
inline void font_gather(FontFile &from, FontFile &to, const unsigned char *bytes,
                        std::int64_t count) {
    if (from.holder != nullptr && from.holder != &to) font_flush(*from.holder);
    if (to.source != nullptr && to.source != &from) font_flush(to);
    // Room for the buffer's bytes before the run, the run, and those after it.
    if (to.part_count + 3 > host_max_spans) font_flush(to);
    if (to.buf_index > to.parts_end)
        to.parts[to.part_count++] = {to.buffer.get() + to.parts_end,
                                     static_cast<std::size_t>(to.buf_index - to.parts_end)};
    to.parts[to.part_count++] = {bytes, static_cast<std::size_t>(count)};
    to.parts_end = to.buf_index;
    to.base_count += count;
    to.source = &from;
    from.holder = &to;
}

// The most that font_copy reads past the buffers with one system call.
constexpr std::int64_t font_copy_run = 4 * font_buffer_bytes;

// From how many bytes beyond the input's buffer font_copy leaves the copy to the system, and
// how much it reads after such a copy: the next record's header, or a few short records.
constexpr std::int64_t font_copy_direct = font_buffer_bytes;
constexpr int font_copy_ahead = 4096;

// How much of the input one view of font_copy shows: the view's pages count towards the
// process's memory while it is held.
constexpr std::int64_t font_copy_view = 1024 * 1024;

// Makes the input's view show the byte at `pos`, taking a new view from `pos` on where the
// current one does not; false at the end of the file or where the system refuses a view.
inline bool font_view_at(FontFile &file, std::int64_t pos) {
    if (file.view != nullptr && pos >= file.view_at && pos < file.view_at + file.view_len)
        return true;
    file.drop_view();
    const std::int64_t size = host_file_size(file.fd);
    if (pos >= size) return false;
    const std::int64_t length = std::min(font_copy_view, size - pos);
    file.view = host_map(file.fd, pos, static_cast<std::size_t>(length));
    if (file.view == nullptr) return false;
    file.view_at = pos;
    file.view_len = length;
    return true;
}

// Places a reading file at `pos`, the bytes before it delivered, with a short look-ahead in
// its buffer: taken from the view where it shows `pos` (the next read then starts behind
// it), read otherwise.
inline void font_resume_at(FontFile &file, std::int64_t pos) {
    file.base_count = pos;
    file.buf_index = 0;
    if (file.view != nullptr && pos >= file.view_at && pos < file.view_at + file.view_len) {
        const std::int64_t ahead =
            std::min<std::int64_t>(font_copy_ahead, file.view_at + file.view_len - pos);
        std::memcpy(file.buffer.get(), file.view + (pos - file.view_at),
                    static_cast<std::size_t>(ahead));
        file.buf_fill = static_cast<std::int32_t>(ahead);
        file.read_from = pos + ahead;
    } else {
        file.read_from = pos;
        file.buf_fill = 0;
        font_refill(file, font_copy_ahead);
    }
}

// Moves up to `count` bytes from a reading file to a writing file, or drops them when `to`
// is null. The bytes and the input's state afterwards (position, end-of-file test, the
// bytes that follow) are those of that many gets and puts. Where font_copy_direct bytes or
// more lie beyond the input's buffer, the rest of the input's buffer is copied into the
// output's, and the others are written from read-only views of the input (font_gather): the
// runs of several copies go out with one write, together with the bytes put between them;
// the look-ahead that follows is taken from the view too. Where the system refuses a view,
// the output's buffer is written and the system copies the rest from file to file without
// the process reading them, and a short look-ahead of the input is then read. A shorter
// copy goes through the two buffers. Bytes dropped are read past the input's buffer in
// runs of up to font_copy_run bytes, the read of the last run also filling the input's next
// buffer. Either way a long copy costs few system calls. Returns the number moved, less
// than `count` only when `from` reached its end.
inline std::int64_t font_copy(FontFile &from, FontFile *to, std::int64_t count) {
    constexpr std::int64_t capacity = font_buffer_bytes;
    static_assert(font_copy_run > 2 * capacity);
    static unsigned char skip_buf[font_copy_run + capacity];
    std::int64_t moved = 0;
    if (to != nullptr && from.buf_fill != 0 && !from.at_end &&
        count - (from.buf_fill - from.buf_index) >= font_copy_direct) {
        moved = from.buf_fill - from.buf_index;
        font_put_bytes(*to, from.buffer.get() + from.buf_index, moved);
        std::int64_t pos = from.base_count + from.buf_fill; // the file's next byte
        while (moved < count && font_view_at(from, pos)) {
            const std::int64_t n = std::min(count - moved, from.view_at + from.view_len - pos);
            font_gather(from, *to, from.view + (pos - from.view_at), n);
            pos += n;
            moved += n;
        }
        if (moved == count) {
            font_view_at(from, pos);
            font_resume_at(from, pos);
            return moved;
        }
        from.base_count = pos;
        from.buf_index = 0;
        from.read_from = pos;
        from.sync_position();
        font_flush(*to);
        const std::int64_t copied = host_copy(from.fd, to->fd, count - moved);
        to->base_count += copied;
        from.base_count += copied;
        from.buf_fill = 0;
        if (copied < count - moved) from.at_end = true;
        font_refill(from, font_copy_ahead);
        return moved + copied;
    }
    // A shorter copy, or one that meets the end of the file, goes through the buffers.
    if (to != nullptr) {
        while (moved < count && from.buf_fill != 0) {
            const std::int64_t n =
                std::min<std::int64_t>(from.buf_fill - from.buf_index, count - moved);
            font_put_bytes(*to, from.buffer.get() + from.buf_index, n);
            from.buf_index = static_cast<std::int32_t>(from.buf_index + n);
            moved += n;
            if (from.buf_index >= from.buf_fill) font_refill(from);
        }
        return moved;
    }
    // Bytes dropped: what is read past the input's buffer goes into skip_buf in reads of up
    // to font_copy_run bytes; the read of the last run also fills the input's next buffer.
    while (moved < count && from.buf_fill != 0) {
        const std::int64_t avail = from.buf_fill - from.buf_index;
        if (count - moved < avail + capacity) {
            const std::int64_t n = std::min(avail, count - moved);
            from.buf_index = static_cast<std::int32_t>(from.buf_index + n);
            moved += n;
            if (from.buf_index >= from.buf_fill) font_refill(from);
            continue;
        }
        moved += avail;
        from.base_count += from.buf_fill;
        from.sync_position();
        for (;;) {
            const std::int64_t want = std::min(count - moved, font_copy_run);
            const bool last = want == count - moved;
            const std::int64_t ask = last ? want + capacity : want;
            const auto got = static_cast<std::int64_t>(
                host_read(from.fd, skip_buf, static_cast<std::size_t>(ask)));
            if (got < ask) from.at_end = true;
            const std::int64_t taken = std::min(got, want);
            moved += taken;
            from.base_count += taken;
            if (last || from.at_end) {
                // What was read behind the dropped bytes is the input's next buffer.
                const std::int64_t ahead = got - taken;
                from.buf_fill = static_cast<std::int32_t>(ahead);
                from.buf_index = 0;
                if (ahead > 0)
                    std::memcpy(from.buffer.get(), skip_buf + taken,
                                static_cast<std::size_t>(ahead));
                else
                    from.buffer[0] = 0;
                break;
            }
        }
    }
    return moved;
}
