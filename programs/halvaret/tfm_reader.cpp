// Reading and checking the input TFM, and finding the code ranges of the two halves.
#include "halvaret.h"
#include "tfm_format.h"

#include "font_fields.h"
#include "font_file.h"
#include "front_end.h"
#include "host.h"

namespace {

inline int byte0(std::int32_t w) {
    return word_byte(w, 0);
}
inline int byte2(std::int32_t w) {
    return word_byte(w, 2);
}
inline int upper_half(std::int32_t w) {
    return word_half(w, 0);
}
inline int lower_half(std::int32_t w) {
    return word_half(w, 1);
}

// The next word of the file. A word that lies past the end would read as zero and
// invent characters and widths, so a file cut before the end of its width table is bad.
// Whatever follows the width table is never read, so lf is not compared with the length.
std::int32_t tfm_word(WordFile &tfm_file) {
    if (tfm_file.buf_fill == 0) bad_tfm();
    return word_get(tfm_file);
}

// Reads the width indices of bc..ec and the width table; everything behind it is
// never looked at, since a piece keeps only widths.
void read_chars_and_widths(WordFile &tfm_file, int bc, int ec) {
    for (int c = bc; c <= ec; ++c) {
        int index = byte0(tfm_word(tfm_file));
        if (index >= tfm->width_count) bad_tfm();
        tfm->width_index[c] = static_cast<std::uint8_t>(index);
    }
    for (int k = 0; k < tfm->width_count; ++k) {
        std::int32_t w = tfm_word(tfm_file);
        if (k == 0 && w != 0) bad_tfm();
        if (byte0(w) != 0 && byte0(w) != tfm_negative_byte) bad_tfm();
        tfm->widths[k] = w;
    }
}

void count_and_report() {
    for (int c = 0; c < split_code; ++c)
        if (code_exists(c)) ++tfm->low_count;
    for (int c = split_code; c <= tfm_max_code; ++c)
        if (code_exists(c)) ++tfm->high_count;
    if (tfm->high_count == 0) {
        con_write("Why use Halvaret? There are no characters ");
        con_write(tfm->low_count == 0 ? "at all" : "above 127");
        stop_program(exit_fatal);
    }
    con_write("This font contains ");
    con_write_int(tfm->low_count);
    con_write("+");
    con_write_int(tfm->high_count);
    con_line(" characters");
}

// Lowest and highest existing code of each half; an empty lower half gives 1..0.
void find_ranges() {
    tfm->low_first = 0;
    tfm->low_last = split_code - 1;
    while (!code_exists(tfm->low_last) && tfm->low_last > tfm->low_first)
        --tfm->low_last;
    while (!code_exists(tfm->low_first) && tfm->low_first <= tfm->low_last)
        ++tfm->low_first;
    tfm->high_first = split_code;
    tfm->high_last = tfm_max_code;
    while (!code_exists(tfm->high_last))
        --tfm->high_last;
    while (!code_exists(tfm->high_first))
        ++tfm->high_first;
}

} // namespace

void bad_tfm() {
    con_line(" Bad TFM file! (use TFtoPL for details)");
    stop_program(exit_fatal);
}

void read_tfm() {
    refuse_long_input_dir();
    const std::string name = input_file_name();
    WordFile tfm_file;
    font_assign(tfm_file, name);
    if (!font_open_read(tfm_file)) fail_not_found(name);

    std::int32_t w = tfm_word(tfm_file); // lf, lh
    if (byte0(w) > tfm_max_high_byte || byte2(w) > tfm_max_high_byte) bad_tfm();
    int lh = lower_half(w);
    if (lh < tfm_min_header_words) bad_tfm();

    w = tfm_word(tfm_file); // bc, ec
    if (byte0(w) > tfm_max_high_byte || byte2(w) > tfm_max_high_byte) bad_tfm();
    int bc = upper_half(w), ec = lower_half(w);
    if (bc > ec) {
        bc = 1;
        ec = 0;
    } else if (ec > tfm_max_code) {
        bad_tfm();
    }

    w = tfm_word(tfm_file); // nw, nh
    if (byte0(w) > tfm_max_high_byte) bad_tfm();
    tfm->width_count = upper_half(w);
    if (tfm->width_count < 1 || tfm->width_count > tfm_max_widths) bad_tfm();

    for (int k = 3; k < tfm_size_words; ++k)
        tfm_word(tfm_file); // nd..np

    for (int k = 0; k < lh; ++k) {
        w = tfm_word(tfm_file);
        if (k == tfm_header_check_sum) tfm->check_sum = w;
        if (k == tfm_header_design_size) tfm->design_size = w;
    }

    read_chars_and_widths(tfm_file, bc, ec);
    font_close(tfm_file);

    count_and_report();
    find_ranges();
}
