// The PK split pass of Halvine: reads the input PK file once and writes every output at
// the same time, each packet to the output of its character under its new code. Raster
// data are never decoded: a packet's bytes after its tfm width move in bulk.
#include "pk_split.h"

#include "pk_format.h"
#include "splitter.h"

#include "front_end.h"
#include "host.h"

#include <cstdint>

namespace {

constexpr int hppp_vppp_bytes = 8;

struct PkPass {
    bool char_seen[256] = {};
    // The current packet's length bytes as read, then three zeros that stand in for the
    // high bytes of a long-form character code.
    std::uint8_t header[7] = {};
};

PkPass *pk = nullptr; // the pass's tables, built by split_pk_file and ended with it

// Copies `count` bytes of the input to the single output that cur_output addresses.
void copy_input_bytes(std::int64_t count) {
    FontFile &out = sp->font_files[sp->cur_output];
    if (font_copy(sp->font_files[0], &out, count) < count) bad_input_font();
}

void copy_preamble() {
    split_preamble_start(pk_pre, pk_id);

    for (int k = 1; k <= sp->local_font_count; ++k) {
        sp->cur_output = static_cast<std::int8_t>(k);
        out_quad(sp->design_size);
        out_quad(sp->font_checksum[k]);
    }
    if (in_quad() != sp->design_size) cant_handle_input("bad design size");
    if (in_quad() != sp->font_checksum[0]) cant_handle_input("bad checksum");

    sp->cur_output = 0;
    for (int i = 0; i < hppp_vppp_bytes; ++i)
        out_byte(in_byte());
    for (bool &seen : pk->char_seen)
        seen = false;
}

void copy_packet(int flag) {
    const int form = flag & pk_form_mask;
    const bool long_form = form == pk_long_form;
    int length_bytes;
    std::int32_t pl;
    if (form < pk_extended_short_form) {
        length_bytes = 1;
        pk->header[0] = static_cast<std::uint8_t>(in_byte());
        pl = form * 256 + pk->header[0];
    } else if (!long_form) {
        length_bytes = 2;
        pk->header[0] = static_cast<std::uint8_t>(in_byte());
        pk->header[1] = static_cast<std::uint8_t>(in_byte());
        pl = (form - pk_extended_short_form) * 65536 + pk->header[0] * 256 + pk->header[1];
    } else {
        length_bytes = 4;
        pl = 0;
        for (int i = 0; i < 4; ++i)
            pk->header[i] = static_cast<std::uint8_t>(shift_in_length_byte(pl));
        if (in_trio() != 0) cant_handle_input("character extensions");
    }
    for (int i = 0; i < 3; ++i)
        pk->header[length_bytes + i] = 0;

    const int c = in_byte();
    if (sp->char_target[c] == 0) cant_handle_input("unexpected character ", c);
    if (pk->char_seen[c]) {
        con_write("Duplicate character ");
        con_write_int(c);
        con_line(" in PK file");
    }
    pk->char_seen[c] = true;

    sp->cur_output = sp->char_target[c];
    write_kept_specials();
    out_byte(flag);
    const int header_len = long_form ? length_bytes + 3 : length_bytes;
    for (int i = 0; i < header_len; ++i)
        out_byte(pk->header[i]);
    out_byte(sp->char_code[c]);

    std::int32_t width;
    if (long_form) {
        width = in_quad();
        out_quad(sp->char_width[c]);
    } else {
        width = in_trio();
        out_trio(sp->char_width[c]);
    }
    if (width != sp->char_width[c]) cant_handle_input("bad char width for ", c);

    const std::int32_t rest = long_form ? pl - 4 : pl - 3;
    if (rest > 0) copy_input_bytes(rest);
}

void finish_outputs() {
    sp->cur_output = 0;
    write_kept_specials();
    out_byte(pk_post);
    for (int c = 0; c <= 255; ++c)
        if (sp->char_target[c] != 0 && !pk->char_seen[c])
            cant_handle_input("missing character ", c);
    for (int k = 1; k <= sp->local_font_count; ++k) {
        sp->cur_output = static_cast<std::int8_t>(k);
        FontFile &out = sp->font_files[k];
        // PK holds no pointers, so an output may pass 2^31 bytes; its true length is shown.
        while (font_length(out) % 4 != 0)
            out_byte(pk_no_op);
        con_write_int(static_cast<long>(font_length(out)));
        con_write(" bytes written to PK file ");
        con_write_int(k);
        con_line("");
        font_close(out);
    }
}

} // namespace

void split_pk_file() {
    RunObject<PkPass, pk> pass;
    copy_preamble();
    for (;;) {
        int command = in_byte();
        clear_specials();
        for (; command >= pk_first_command && command != pk_post && command < pk_pre;
             command = in_byte()) {
            if (command == pk_yyy)
                collect_special(command, 0);
            else if (command != pk_no_op)
                collect_special(command, command - pk_xxx1 + 1);
        }
        if (command < pk_first_command) {
            copy_packet(command);
        } else if (command == pk_post) {
            break;
        } else {
            bad_input_font();
        }
    }
    finish_outputs();
}
