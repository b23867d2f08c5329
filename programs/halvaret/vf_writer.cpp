// The output phase: the VF file that sends every character of the input font to its
// place in one of the two pieces, with the pieces written on the way.
#include "halvaret.h"

#include "font_fields.h"
#include "font_file.h"
#include "front_end.h"
#include "host.h"
#include "vf_format.h"

namespace {

inline void put_quad(FontFile &f, std::int32_t value) {
    font_put_field(f, 4, value);
}

inline void put_trio(FontFile &f, std::int32_t value) {
    font_put_field(f, 3, value);
}

struct Half {
    int n, first, last, count, offset;
};

void put_font_def(FontFile &vf_out) {
    font_put_byte(vf_out, vf_fnt_def1);
    font_put_byte(vf_out, pw->piece_count - 1);
    put_quad(vf_out, pw->piece_check_sum);
    put_quad(vf_out, vf_unit_scale);
    put_quad(vf_out, tfm->design_size);
    font_put_byte(vf_out, 0); // no area: the piece is looked up by name
    font_put_byte(vf_out, pw->name.end - pw->name.start);
    for (int i = pw->name.start; i < pw->name.end; ++i)
        font_put_byte(vf_out, pw->name.buf[i]);
}

void report_piece(const Half &half) {
    con_write("TFM data for characters ");
    con_write_int(half.first);
    con_write("-");
    con_write_int(half.last);
    con_write(" written to ");
    for (int i = pw->name.start; i < pw->name.end; ++i)
        con_write_char(print_char[pw->name.buf[i]]);
    con_line(".tfm");
}

// One packet per existing code: the input's width, then a set_char in the piece that
// holds the character, selecting the upper piece first when it is not font 0.
void put_packets(FontFile &vf_out) {
    for (int c = tfm->low_first; c <= tfm->high_last; ++c) {
        if (!code_exists(c)) continue;
        std::int32_t w = tfm->widths[tfm->width_index[c]];
        int pl = (c >= split_code && pw->piece_count == 2) ? 2 : 1;
        if (w >= 0) {
            font_put_byte(vf_out, pl); // short_char
            font_put_byte(vf_out, c);
            put_trio(vf_out, w);
        } else {
            font_put_byte(vf_out, vf_long_char);
            put_quad(vf_out, pl);
            put_quad(vf_out, c);
            put_quad(vf_out, w);
        }
        if (pl == 2) font_put_byte(vf_out, vf_fnt_num_1);
        font_put_byte(vf_out, vf_set_char_0 + (c < split_code ? c : c - split_code));
    }
}

} // namespace

void create_vf(FontFile &vf_out) {
    // An output directory too long to name one stops the run where its first create would.
    refuse_long_output_dir();
    const std::string name = cut(front->output_dir + front->input_name + ".vf", max_name_length);
    font_assign(vf_out, name);
    // Named after the pieces: a VF file never names a piece that is not there.
    if (!font_open_write(vf_out, true)) fail_cannot_create(name);
}

void write_vf() {
    FontFile vf_out;
    create_vf(vf_out);

    font_put_byte(vf_out, vf_pre);
    font_put_byte(vf_out, vf_id_byte);
    font_put_byte(vf_out, static_cast<int>(vf_comment.size()));
    for (char ch : vf_comment)
        font_put_byte(vf_out, code_of_char[static_cast<unsigned char>(ch)]);
    put_quad(vf_out, tfm->check_sum);
    put_quad(vf_out, tfm->design_size);

    const Half halves[2] = {{1, tfm->low_first, tfm->low_last, tfm->low_count, 0},
                            {2, tfm->high_first, tfm->high_last, tfm->high_count, split_code}};
    for (const Half &half : halves) {
        get_piece_name(half.n, half.first, half.last);
        if (half.count > 0) {
            write_piece(half.first, half.last, half.offset);
            put_font_def(vf_out);
            report_piece(half);
        }
    }

    put_packets(vf_out);

    do
        font_put_byte(vf_out, vf_post);
    while (font_position(vf_out) % 4 != 0);
    std::int32_t length = font_position(vf_out);
    font_close(vf_out);
    con_write_int(length);
    con_line(" bytes written to VF file");
}
