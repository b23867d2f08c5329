// The splitters' driver: start-up, the fatal stops and the opening of the split map, the
// input font and the outputs.
#include "splitter.h"

#include "dir_cache.h"
#include "front_end.h"
#include "host.h"

#include <algorithm>
#include <cstring>

Splitter::Splitter(const SplitterProgram &program_in) : program(&program_in) {
    std::memcpy(comment_prefix, program_in.comment_prefix, 24);
}

void setup_output_ext() {
    std::memcpy(sp->out_ext, sp->program->out_ext, 9);
    sp->out_ext[9] = '\0';
    sp->out_ext_len = 3;
    // An input named as METAFONT and gftopk name theirs ("ecrm1000.600gf") gives its
    // outputs the same extension, so that they go into a TeX tree as they are.
    if (is_tex_bitmap_ext(front->input_ext)) {
        const std::string &ext = front->input_ext;
        std::memcpy(sp->out_ext, ext.data(), ext.size());
        sp->out_ext_len = static_cast<std::int8_t>(ext.size());
    }
    for (int i = 1; i <= sp->out_ext_len; ++i)
        sp->out_ext_code[i] = code_of_char[static_cast<unsigned char>(sp->out_ext[i - 1])];
}

void stop_fatal() {
    stop_program(exit_fatal);
}

void bad_vf() {
    con_line(" Bad VF file! (use VFtoVP for details)");
    stop_fatal();
}

void bad_input_font() {
    con_line(sp->program->bad_input);
    stop_fatal();
}

void cant_handle_vf(const char *reason) {
    con_write(" Bad VF file: can't handle ");
    con_write(reason);
    stop_fatal();
}

void cant_handle_input(const char *reason) {
    con_write(" Bad ");
    con_write(sp->program->kind_word);
    con_write(" file: can't handle ");
    con_write(reason);
    stop_fatal();
}

void cant_handle_input(const char *reason, int code) {
    con_write(" Bad ");
    con_write(sp->program->kind_word);
    con_write(" file: can't handle ");
    con_write(reason);
    con_write_int(code);
    stop_fatal();
}

void open_vf() {
    const std::string name = cut(front->input_name + ".vf", max_name_length);
    std::string found = "?";
    if (front->input_name.size() > max_base_length) {
        // The input was found under its whole long name, and so Halvaret named its VF
        // file: that name is looked for first, then the designed cut one. A message names
        // the whole name.
        found = locate_file(name, true);
        if (found == "?") found = locate_file(front->input_name.substr(0, max_base_length) + ".vf");
    } else {
        found = locate_file(name);
    }
    font_assign(sp->vf_file, found);
    if (!font_open_read(sp->vf_file)) fail_not_found(name);
    // The outputs are created while the split map is read, before the input font is
    // opened: none of them may be that font.
    host_note_input(input_file_name());
}

void open_input_font() {
    const std::string name = input_file_name();
    font_assign(sp->font_files[0], name);
    if (!font_open_read(sp->font_files[0])) fail_not_found(name);
}

void open_output(std::string_view name) {
    const int k = sp->local_font_count;
    refuse_long_output_dir();
    font_assign(sp->font_files[k], output_file_name(name));
    if (!font_open_write(sp->font_files[k])) fail_cannot_create(name);
    sp->out_last[0] = static_cast<std::int8_t>(k);
}

void split_preamble_start(int pre_command, int id_byte) {
    refuse_long_input_dir();
    open_input_font();
    if (in_byte() != pre_command || in_byte() != id_byte) bad_input_font();
    sp->cur_output = 0;
    out_byte(pre_command);
    out_byte(id_byte);
    rewrite_comment();
}

void rewrite_comment() {
    constexpr int prefix_len = 24;
    constexpr int short_prefix_len = 18; // "Halvora 1.1 output", without " from "
    constexpr int kept = 255 - prefix_len;
    int m = in_byte();
    int b = 0;
    while (m > 0) {
        b = in_byte();
        if (b != ' ') break;
        --m;
    }
    const int written_prefix = m == 0 ? short_prefix_len : prefix_len;
    out_byte(m == 0 ? short_prefix_len : std::min(m + prefix_len, 255));
    for (int i = 0; i < written_prefix; ++i)
        out_byte(code_of_char[static_cast<unsigned char>(sp->comment_prefix[i])]);
    con_write(sp->program->kind_word);
    con_write(" file: '");
    for (int i = 0; i < m; ++i) {
        if (i > 0) b = in_byte();
        con_write_char(print_char[b]);
        if (i < kept) out_byte(b);
    }
    con_line("'");
}

void clear_specials() {
    sp->specials.len = 0;
    sp->specials.kept = 0;
}

static void store_special_byte(int b) {
    if (sp->specials.len < special_capacity)
        sp->specials.buf[sp->specials.len++] = static_cast<std::uint8_t>(b);
}

int shift_in_length_byte(std::int32_t &length) {
    if (length > 0x7FFFFF) bad_input_font();
    const int b = in_byte();
    length = (length << 8) | b;
    return b;
}

void skip_input_bytes(std::int64_t count) {
    if (font_copy(sp->font_files[0], nullptr, count) < count) bad_input_font();
}

void collect_special(int command, int length_bytes) {
    store_special_byte(command);
    if (length_bytes == 0) {
        for (int i = 0; i < 4; ++i)
            store_special_byte(in_byte());
    } else {
        std::int32_t length = 0;
        for (int i = 0; i < length_bytes; ++i)
            store_special_byte(shift_in_length_byte(length));
        std::int32_t stored = 0;
        for (; stored < length && sp->specials.len < special_capacity; ++stored)
            store_special_byte(in_byte());
        skip_input_bytes(length - stored);
    }
    if (sp->specials.len < special_capacity) sp->specials.kept = sp->specials.len;
}

void write_kept_specials() {
    for (int i = 0; i < sp->specials.kept; ++i)
        out_byte(sp->specials.buf[i]);
}

std::int32_t find_local_font(std::int32_t k) {
    sp->font_num[0] = k;
    int i = sp->local_font_count;
    while (sp->font_num[i] != k)
        --i;
    return i;
}
