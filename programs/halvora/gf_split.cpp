// The GF split pass of Halvora: reads the input GF file once, from pre to post_post, and
// writes every output at the same time. Each output gets a new preamble, the characters of
// its local font under their new codes (each with the specials that stood ahead of it), a
// postamble with its own check sum, the locators of its characters and a closing post_post.
// Nothing of the input is held but the specials ahead of one character; every pointer
// comes from the positions of the outputs while they are written.
#include "gf_split.h"

#include "front_end.h"
#include "gf_body_copy.h"
#include "gf_format.h"
#include "host.h"
#include "splitter.h"

#include <array>
#include <cstdint>
#include <limits>

namespace {

// hppp, vppp, min_m, max_m, min_n and max_n of the postamble.
constexpr int post_bounds_bytes = 24;

// The pass's tables, built by split_gf_file and ended with it.
struct GfPass {
    GfPass() {
        for (auto &p : char_back_ptr)
            p = -1;
    }
    // Byte position, in its output, at which character c's record begins; -1 before the
    // character has been written and again once its locator has been written.
    std::int32_t char_back_ptr[256];
    // Per output: the start of the current character's record, then of its postamble
    // section, then the position of its post command.
    std::int32_t output_mark[max_outputs + 1] = {};
};

GfPass *gf = nullptr;

// GF pointers are signed 32-bit byte positions: a character record or a post command
// that would start beyond 2^31 - 1 cannot be pointed to, so the split stops instead of
// writing wrapped pointers.
void check_pointer(std::int64_t position) {
    if (position > std::numeric_limits<std::int32_t>::max())
        cant_handle_input("outputs of more than 2147483647 bytes");
}

// Copies one input byte to `out`.
inline void copy_byte(FontFile &out) {
    font_put_byte(out, in_byte());
}

inline void copy_bytes(FontFile &out, std::int32_t n) {
    for (; n > 0; --n)
        copy_byte(out);
}

// Reads the specials that stand at `command` and after it, keeping them in the specials
// buffer while they total less than special_capacity bytes; returns the first command
// that is not a special.
int collect_specials(int command) {
    clear_specials();
    for (; command >= gf_xxx1 && command <= gf_no_op; command = in_byte()) {
        if (command == gf_yyy)
            collect_special(command, 0);
        else if (command != gf_no_op)
            collect_special(command, command - gf_xxx1 + 1);
    }
    return command;
}

// Copies a character's body, command by command, up to and including its eoc.
void copy_body(FontFile &out) {
    for (;;) {
        font_copy_commands(sp->font_files[0], out, gf_command_length, gf_scan_commands);
        const int command = in_byte();
        switch (gf_body_kind[command]) {
        case body_plain:
            font_put_byte(out, command);
            continue;
        case body_param1:
        case body_param2:
        case body_param3:
            font_put_byte(out, command);
            copy_bytes(out, gf_body_kind[command] - body_param1 + 1);
            continue;
        case body_yyy:
            font_put_byte(out, command);
            copy_bytes(out, 4);
            continue;
        case body_xxx: {
            font_put_byte(out, command);
            std::int32_t length = 0;
            for (int i = gf_xxx1; i <= command; ++i)
                font_put_byte(out, shift_in_length_byte(length));
            copy_bytes(out, length);
            continue;
        }
        case body_eoc:
            font_put_byte(out, command);
            return;
        case body_refused:
            bad_input_font();
        }
    }
}

// One character whose boc or boc1 has been read, with the specials that stood ahead of it,
// to the output of its local font.
void split_character(int command) {
    if (command == gf_boc && in_trio() != 0) cant_handle_input("character extensions");
    const int c = in_byte();
    if (sp->char_target[c] == 0) cant_handle_input("unexpected character ", c);
    if (gf->char_back_ptr[c] != -1) {
        if (command == gf_boc1) bad_input_font();
        con_write("Duplicate character ");
        con_write_int(c);
        con_line(" in GF file");
    }
    const int k = sp->char_target[c];
    FontFile &out = sp->font_files[k];
    sp->cur_output = static_cast<std::int8_t>(k);
    check_pointer(font_length(out));
    gf->output_mark[k] = font_position(out);
    write_kept_specials();
    out_byte(command);
    if (command == gf_boc) {
        in_quad(); // the input's back pointer
        out_quad(sp->char_code[c]);
        out_quad(gf->char_back_ptr[c]);
        copy_bytes(out, 16); // min_m, max_m, min_n, max_n
    } else {
        out_byte(sp->char_code[c]);
        copy_bytes(out, 4); // del_m, max_m, del_n, max_n
    }
    gf->char_back_ptr[c] = gf->output_mark[k];
    copy_body(out);
}

// post, with each output's own pointer and check sum; the input's design size and check
// sum are compared with the split map's after they have been written.
void split_post() {
    for (int k = 1; k <= sp->local_font_count; ++k) {
        check_pointer(font_length(sp->font_files[k]) + sp->specials.kept);
        gf->output_mark[k] = font_position(sp->font_files[k]);
    }
    sp->cur_output = 0;
    write_kept_specials();
    out_byte(gf_post);
    for (int k = 1; k <= sp->local_font_count; ++k) {
        sp->cur_output = static_cast<std::int8_t>(k);
        out_quad(gf->output_mark[k]);
        gf->output_mark[k] = font_position(sp->font_files[k]) - 5;
        out_quad(sp->design_size);
        out_quad(sp->font_checksum[k]);
    }
    in_quad(); // the input's p
    if (in_quad() != sp->design_size) cant_handle_input("bad design size");
    if (in_quad() != sp->font_checksum[0]) cant_handle_input("bad checksum");
    sp->cur_output = 0;
    for (int i = 0; i < post_bounds_bytes; ++i)
        out_byte(in_byte());
    for (int c = 0; c <= 255; ++c)
        if (sp->char_target[c] != 0 && gf->char_back_ptr[c] == -1)
            cant_handle_input("missing character ", c);
}

// One char_loc or char_loc0 to the output of its character, with the new code and the
// pointer to the character's record in that output.
void split_locator(int command) {
    const int c = in_byte();
    sp->cur_output = sp->char_target[c];
    if (sp->cur_output == 0) cant_handle_input("unexpected locator for ", c);
    if (gf->char_back_ptr[c] == -1) cant_handle_input("duplicate locator for ", c);
    out_byte(command);
    out_byte(sp->char_code[c]);
    if (command == gf_char_loc) {
        out_quad(in_quad()); // dx
        out_quad(in_quad()); // dy
    } else {
        out_byte(in_byte()); // dm
    }
    if (in_quad() != sp->char_width[c]) cant_handle_input("bad char width for ", c);
    out_quad(sp->char_width[c]);
    in_quad(); // the input's pointer
    out_quad(gf->char_back_ptr[c]);
    gf->char_back_ptr[c] = -1;
}

// The locators up to post_post; specials and no_op among them are dropped.
void split_locators() {
    for (;;) {
        const int command = in_byte();
        if (command == gf_char_loc || command == gf_char_loc0) {
            split_locator(command);
        } else if (command >= gf_xxx1 && command <= gf_xxx4) {
            std::int32_t length = 0;
            for (int i = gf_xxx1; i <= command; ++i)
                shift_in_length_byte(length);
            skip_input_bytes(length);
        } else if (command == gf_yyy) {
            in_quad();
        } else if (command == gf_post_post) {
            break;
        } else if (command != gf_no_op) {
            bad_input_font();
        }
    }
    for (int c = 0; c <= 255; ++c)
        if (sp->char_target[c] != 0 && gf->char_back_ptr[c] != -1)
            cant_handle_input("missing locator for ", c);
}

// post_post, the pointer to post, the identification byte and the fill bytes; then the
// report line and the close of each output.
void finish_outputs() {
    for (int k = 1; k <= sp->local_font_count; ++k) {
        FontFile &out = sp->font_files[k];
        sp->cur_output = static_cast<std::int8_t>(k);
        out_byte(gf_post_post);
        out_quad(gf->output_mark[k]);
        out_byte(gf_id_byte);
        const std::int64_t p = font_length(out);
        for (std::int64_t i = 7 - (p - 1) % 4; i > 0; --i)
            out_byte(gf_fill_byte);
        con_write_int(static_cast<long>(font_length(out)));
        con_write(" bytes written to GF file ");
        con_write_int(k);
        con_line("");
        font_close(out);
    }
}

} // namespace

void split_gf_file() {
    RunObject<GfPass, gf> pass;
    split_preamble_start(gf_pre, gf_id_byte); // pre, its id byte and the new comment
    for (;;) {
        const int command = collect_specials(in_byte());
        if (command == gf_boc || command == gf_boc1)
            split_character(command);
        else if (command == gf_post)
            break;
        else
            bad_input_font();
    }
    split_post();
    split_locators();
    finish_outputs();
}
