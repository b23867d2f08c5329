// The pieces: their names from the command line or the console, and the TFM file of
// each half with only the widths of its characters and a check sum of its own.
#include "halvaret.h"
#include "tfm_format.h"

#include "dir_cache.h"
#include "font_file.h"
#include "front_end.h"
#include "host.h"

namespace {

constexpr int max_line = 79;

// The end of the console leaves every further answer empty, so asking again would
// loop for ever.
[[noreturn]] void fail_console_ended() {
    con_line("");
    con_line("! No more console input: the name of a TFM piece is missing");
    stop_program(4);
}

std::int32_t piece_check_sum(int first, int last, int offset) {
    std::int32_t c0 = first - offset, c1 = last - offset, c2 = first - offset, c3 = last - offset;
    for (int c = first; c <= last; ++c) {
        if (!code_exists(c)) continue;
        // Positive: a width is at least -2^24 and (c - offset + 4) * 2^22 at least 2^24.
        std::int32_t t = tfm.widths[tfm.width_index[c]] + (c - offset + 4) * (1 << 22);
        c0 = (2 * c0 + t) % 255;
        c1 = (2 * c1 + t) % 253;
        c2 = (2 * c2 + t) % 251;
        c3 = (2 * c3 + t) % 247;
    }
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(c0) << 24) | (static_cast<std::uint32_t>(c1) << 16) |
        (static_cast<std::uint32_t>(c2) << 8) | static_cast<std::uint32_t>(c3));
}

inline std::int32_t halves(int upper, int lower) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(upper) << 16) |
                                     static_cast<std::uint32_t>(lower));
}

// A base name longer than 8 characters (the last component of the name, up to its first
// dot) reaches the disk shortened. The piece takes that shortened base in place of the
// typed one, so that the VF file and the report name the file that is written and the
// GF and PK pieces split along the VF file get the same name; the rest of the name stays
// as typed.
void shorten_piece_base() {
    int base_start = pw.name_start;
    for (int i = pw.name_start; i < pw.name_end; ++i) {
        char ch = print_char[pw.line_buf[i]];
        if (is_dir_sep(ch) || ch == ':') base_start = i + 1;
    }
    int base_end = base_start;
    while (base_end < pw.name_end && print_char[pw.line_buf[base_end]] != '.')
        ++base_end;
    std::string base;
    for (int i = base_start; i < base_end; ++i)
        base.push_back(print_char[pw.line_buf[i]]);
    const std::string short_base = shortened_base(base);
    if (short_base.size() == base.size()) return;
    int at = base_start;
    for (char ch : short_base)
        pw.line_buf[at++] = code_of_char[static_cast<unsigned char>(ch)];
    for (int i = base_end; i < pw.name_end; ++i)
        pw.line_buf[at++] = pw.line_buf[i];
    pw.name_end = at;
}

} // namespace

void name_from_args(int n) {
    std::string arg = cut(host_arg(front.option_count + n + 1), max_line);
    pw.line_len = 0;
    for (char ch : arg)
        pw.line_buf[pw.line_len++] = code_of_char[static_cast<unsigned char>(ch)];
}

void read_console_line() {
    // The line end of the previous answer is still pending; the rest of an over-long
    // line is not, and becomes this answer.
    if (con_at_line_end()) con_skip_line_end();
    pw.line_len = 0;
    while (pw.line_len < max_line && !con_at_line_end())
        pw.line_buf[pw.line_len++] = code_of_char[static_cast<unsigned char>(con_get())];
}

void scan_name() {
    pw.line_buf[pw.line_len] = '?';
    pw.name_start = 0;
    while (pw.line_buf[pw.name_start] == ' ')
        ++pw.name_start;
    pw.line_buf[pw.line_len] = ' ';
    pw.name_end = pw.name_start;
    while (pw.line_buf[pw.name_end] != ' ')
        ++pw.name_end;
}

void get_piece_name(int n, int first, int last) {
    name_from_args(n);
    while (pw.line_len == 0) {
        con_write("TFM file name for characters ");
        con_write_int(first);
        con_write("-");
        con_write_int(last);
        con_write(": ");
        con_flush();
        read_console_line();
        if (pw.line_len == 0 && con_exhausted()) fail_console_ended();
    }
    scan_name();
}

void write_piece(int first, int last, int offset) {
    std::string name = front.output_dir;
    if (pw.name_end <= pw.name_start) {
        con_write(" Bad output file name");
        stop_program(4);
    }
    shorten_piece_base();
    for (int i = pw.name_start; i < pw.name_end; ++i)
        name.push_back(print_char[pw.line_buf[i]]);
    name += ".tfm";
    front.name_buf = cut(name, max_line);

    WordFile piece_file;
    font_assign(piece_file, locate_file(0));
    if (!font_open_write(piece_file)) fail_cannot_create();

    // Keep width 0 and the widths this half uses, in the order of the input's indices.
    bool marked[tfm_max_widths] = {};
    std::uint8_t new_index[tfm_max_widths] = {};
    marked[0] = true;
    for (int c = first; c <= last; ++c)
        marked[tfm.width_index[c]] = true;
    int nw = 0;
    for (int k = 0; k < tfm_max_widths; ++k)
        if (marked[k]) new_index[k] = static_cast<std::uint8_t>(nw++);

    pw.piece_check_sum = piece_check_sum(first, last, offset);

    word_put(piece_file, halves((last - first) + nw + 12, tfm_min_header_words));
    word_put(piece_file, halves(first - offset, last - offset));
    word_put(piece_file, halves(nw, 1)); // nw, nh
    word_put(piece_file, halves(1, 1));  // nd, ni
    word_put(piece_file, 0);             // nl, nk
    word_put(piece_file, 0);             // ne, np
    word_put(piece_file, pw.piece_check_sum);
    word_put(piece_file, tfm.design_size);
    for (int c = first; c <= last; ++c)
        word_put(piece_file, halves(new_index[tfm.width_index[c]] << 8, 0));
    for (int k = 0; k < tfm_max_widths; ++k)
        if (marked[k]) word_put(piece_file, tfm.widths[k]);
    word_put(piece_file, 0); // heights
    word_put(piece_file, 0); // depths
    word_put(piece_file, 0); // italic corrections
    font_close(piece_file);
    ++pw.piece_count;
}
