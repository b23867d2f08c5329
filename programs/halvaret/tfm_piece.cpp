// The pieces: their names from the command line or the console, and the TFM file of
// each half with only the widths of its characters and a check sum of its own.
#include "halvaret.h"
#include "tfm_format.h"

#include "dir_cache.h"
#include "font_fields.h"
#include "font_file.h"
#include "front_end.h"
#include "host.h"

namespace {

std::int32_t piece_check_sum(int first, int last, int offset) {
    std::int32_t c0 = first - offset, c1 = last - offset, c2 = first - offset, c3 = last - offset;
    for (int c = first; c <= last; ++c) {
        if (!code_exists(c)) continue;
        // Positive: a width is at least -2^24 and (c - offset + 4) * 2^22 at least 2^24.
        std::int32_t t = tfm->widths[tfm->width_index[c]] + (c - offset + 4) * (1 << 22);
        c0 = (2 * c0 + t) % 255;
        c1 = (2 * c1 + t) % 253;
        c2 = (2 * c2 + t) % 251;
        c3 = (2 * c3 + t) % 247;
    }
    return word_of_bytes(c0, c1, c2, c3);
}

inline std::int32_t halves(int upper, int lower) {
    return word_of_halves(upper, lower);
}

// A base name longer than 8 characters (the last component of the name, up to its first
// dot) reaches the disk shortened. The piece takes that shortened base in place of the
// typed one, so that the VF file and the report name the file that is written and the
// GF and PK pieces split along the VF file get the same name; the rest of the name stays
// as typed.
void shorten_piece_base() {
    int base_start = pw->name.start;
    for (int i = pw->name.start; i < pw->name.end; ++i) {
        char ch = print_char[pw->name.buf[i]];
        if (is_dir_sep(ch) || ch == ':') base_start = i + 1;
    }
    int base_end = base_start;
    while (base_end < pw->name.end && print_char[pw->name.buf[base_end]] != '.')
        ++base_end;
    std::string base;
    for (int i = base_start; i < base_end; ++i)
        base.push_back(print_char[pw->name.buf[i]]);
    const std::string short_base = shortened_base(base);
    if (short_base.size() == base.size()) return;
    int at = base_start;
    for (char ch : short_base)
        pw->name.buf[at++] = code_of_char[static_cast<unsigned char>(ch)];
    for (int i = base_end; i < pw->name.end; ++i)
        pw->name.buf[at++] = pw->name.buf[i];
    pw->name.end = at;
}

// A piece name whose last component has a dot ("ecrml.tfm", or "ecrm1000.tfm" from a
// shell glob) would name another kind of file, or another font's metrics: ".tfm" cut to
// the four characters of an extension leaves "ecrm1000.tfm" itself. It is refused before
// the piece is created.
void refuse_dotted_piece_name() {
    std::string typed;
    for (int i = pw->name.start; i < pw->name.end; ++i)
        typed.push_back(print_char[pw->name.buf[i]]);
    if (last_component(typed).find('.') == std::string_view::npos) return;
    con_line("! Piece name " + typed + " contains a dot: a font name takes no extension");
    stop_program(exit_fatal);
}

} // namespace

void get_piece_name(int n, int first, int last) {
    const std::string prompt =
        "TFM file name for characters " + std::to_string(first) + "-" + std::to_string(last) + ": ";
    get_name_line(pw->name, n + 1, prompt,
                  "! No more console input: the name of a TFM piece is missing");
}

void write_piece(int first, int last, int offset) {
    std::string name = front->output_dir;
    if (pw->name.end <= pw->name.start) {
        con_write(" Bad output file name");
        stop_program(exit_fatal);
    }
    refuse_dotted_piece_name();
    shorten_piece_base();
    for (int i = pw->name.start; i < pw->name.end; ++i)
        name.push_back(print_char[pw->name.buf[i]]);
    name += ".tfm";
    name = cut(name, max_name_length);

    WordFile piece_file;
    font_assign(piece_file, output_file_name(name));
    if (!font_open_write(piece_file)) fail_cannot_create(name);

    // Keep width 0 and the widths this half uses, in the order of the input's indices.
    bool marked[tfm_max_widths] = {};
    std::uint8_t new_index[tfm_max_widths] = {};
    marked[0] = true;
    for (int c = first; c <= last; ++c)
        marked[tfm->width_index[c]] = true;
    int nw = 0;
    for (int k = 0; k < tfm_max_widths; ++k)
        if (marked[k]) new_index[k] = static_cast<std::uint8_t>(nw++);

    pw->piece_check_sum = piece_check_sum(first, last, offset);

    word_put(piece_file, halves((last - first) + nw + 12, tfm_min_header_words));
    word_put(piece_file, halves(first - offset, last - offset));
    word_put(piece_file, halves(nw, 1)); // nw, nh
    word_put(piece_file, halves(1, 1));  // nd, ni
    word_put(piece_file, 0);             // nl, nk
    word_put(piece_file, 0);             // ne, np
    word_put(piece_file, pw->piece_check_sum);
    word_put(piece_file, tfm->design_size);
    for (int c = first; c <= last; ++c)
        word_put(piece_file, halves(new_index[tfm->width_index[c]] << 8, 0));
    for (int k = 0; k < tfm_max_widths; ++k)
        if (marked[k]) word_put(piece_file, tfm->widths[k]);
    word_put(piece_file, 0); // heights
    word_put(piece_file, 0); // depths
    word_put(piece_file, 0); // italic corrections
    font_close(piece_file);
    ++pw->piece_count;
}
