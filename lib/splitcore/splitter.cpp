// The splitters' driver: start-up, the fatal stops and the opening of the split map, the
// input font and the outputs.
#include "splitter.h"

#include "dir_cache.h"
#include "front_end.h"
#include "host.h"

#include <algorithm>
#include <cstring>

Splitter sp;
SpecialsBuffer specials;

namespace {

template <int R> void release(BufferedFile<R> &file) {
    host_close(file.fd);
    file.fd = -1;
    file.buffer.reset();
    font_assign(file, "");
}

} // namespace

void reset_splitter(const SplitterProgram &program) {
    release(sp.vf_file);
    for (FontFile &f : sp.font_files)
        release(f);
    sp.program = &program;
    sp.local_font_count = 0;
    sp.cur_output = 0;
    for (int t = 0; t <= max_outputs; ++t)
        sp.out_first[t] = sp.out_last[t] = static_cast<std::int8_t>(t);
    sp.out_first[0] = 1;
    std::memset(sp.out_ext, 0, sizeof sp.out_ext);
    std::memset(sp.out_ext_code, 0, sizeof sp.out_ext_code);
    sp.out_ext_len = 3;
    std::memset(sp.font_num, 0, sizeof sp.font_num);
    std::memset(sp.font_checksum, 0, sizeof sp.font_checksum);
    sp.design_size = 0;
    sp.unit_scale = 1048576;
    std::memset(sp.char_width, 0, sizeof sp.char_width);
    std::memset(sp.char_target, 0, sizeof sp.char_target);
    std::memset(sp.char_code, 0, sizeof sp.char_code);
    std::memset(sp.comment_prefix, 0, sizeof sp.comment_prefix);
    clear_specials();
}

void init_splitter() {
    for (int t = 0; t <= max_outputs; ++t)
        sp.out_first[t] = sp.out_last[t] = static_cast<std::int8_t>(t);
    sp.local_font_count = 0;
    sp.out_first[0] = 1;
    sp.unit_scale = 1048576;
    std::memcpy(sp.comment_prefix, sp.program->comment_prefix, 24);
    sp.comment_prefix[24] = '\0';
}

void setup_output_ext() {
    std::memcpy(sp.out_ext, sp.program->out_ext, 9);
    sp.out_ext[9] = '\0';
    sp.out_ext_len = 3;
    // An input named as METAFONT and gftopk name theirs ("ecrm1000.600gf") gives its
    // outputs the same extension, so that they go into a TeX tree as they are.
    if (is_tex_bitmap_ext(front.input_ext)) {
        const std::string &ext = front.input_ext;
        std::memcpy(sp.out_ext, ext.data(), ext.size());
        sp.out_ext_len = static_cast<std::int8_t>(ext.size());
    }
    for (int i = 1; i <= sp.out_ext_len; ++i)
        sp.out_ext_code[i] = code_of_char[static_cast<unsigned char>(sp.out_ext[i - 1])];
}

void stop_fatal() {
    stop_program(exit_fatal);
}

void bad_vf() {
    con_line(" Bad VF file! (use VFtoVP for details)");
    stop_fatal();
}

void bad_input_font() {
    con_line(sp.program->bad_input);
    stop_fatal();
}

void cant_handle_vf(const char *reason) {
    con_write(" Bad VF file: can't handle ");
    con_write(reason);
    stop_fatal();
}

void cant_handle_input(const char *reason) {
    con_write(" Bad ");
    con_write(sp.program->kind_word);
    con_write(" file: can't handle ");
    con_write(reason);
    stop_fatal();
}

void cant_handle_input(const char *reason, int code) {
    con_write(" Bad ");
    con_write(sp.program->kind_word);
    con_write(" file: can't handle ");
    con_write(reason);
    con_write_int(code);
    stop_fatal();
}

void open_vf() {
    front.name_buf = cut(front.input_name + ".vf", max_name_length);
    std::string found = "?";
    if (front.input_name.size() > max_base_length) {
        // The input was found under its whole long name, and so Halvaret named its VF
        // file: that name is looked for first, then the designed cut one. A message names
        // the whole name.
        found = locate_file(1, true);
        if (found == "?") {
            front.name_buf = front.input_name.substr(0, max_base_length) + ".vf";
            found = locate_file(1);
            front.name_buf = cut(front.input_name + ".vf", max_name_length);
        }
    } else {
        found = locate_file(1);
    }
    font_assign(sp.vf_file, found);
    if (!font_open_read(sp.vf_file)) fail_not_found();
    // The outputs are created while the split map is read, before the input font is
    // opened: none of them may be that font.
    host_note_input(input_file_name());
}

void open_input_font() {
    front.name_buf = input_file_name();
    font_assign(sp.font_files[0], front.name_buf);
    if (!font_open_read(sp.font_files[0])) fail_not_found();
}

void open_output() {
    const int k = sp.local_font_count;
    refuse_long_output_dir();
    std::string name = locate_file(0);
    font_assign(sp.font_files[k], name);
    if (!font_open_write(sp.font_files[k])) fail_cannot_create();
    sp.out_last[0] = static_cast<std::int8_t>(k);
}

void split_preamble_start(int pre_command, int id_byte) {
    refuse_long_input_dir();
    open_input_font();
    if (in_byte() != pre_command || in_byte() != id_byte) bad_input_font();
    sp.cur_output = 0;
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
        out_byte(code_of_char[static_cast<unsigned char>(sp.comment_prefix[i])]);
    con_write(sp.program->kind_word);
    con_write(" file: '");
    for (int i = 0; i < m; ++i) {
        if (i > 0) b = in_byte();
        con_write_char(print_char[b]);
        if (i < kept) out_byte(b);
    }
    con_line("'");
}

void clear_specials() {
    specials.len = 0;
    specials.kept = 0;
}

static void store_special_byte(int b) {
    if (specials.len < special_capacity)
        specials.buf[specials.len++] = static_cast<std::uint8_t>(b);
}

int shift_in_length_byte(std::int32_t &length) {
    if (length > 0x7FFFFF) bad_input_font();
    const int b = in_byte();
    length = (length << 8) | b;
    return b;
}

void skip_input_bytes(std::int64_t count) {
    if (font_copy(sp.font_files[0], nullptr, count) < count) bad_input_font();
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
        for (; stored < length && specials.len < special_capacity; ++stored)
            store_special_byte(in_byte());
        skip_input_bytes(length - stored);
    }
    if (specials.len < special_capacity) specials.kept = specials.len;
}

void write_kept_specials() {
    for (int i = 0; i < specials.kept; ++i)
        out_byte(specials.buf[i]);
}

std::int32_t find_local_font(std::int32_t k) {
    sp.font_num[0] = k;
    int i = sp.local_font_count;
    while (sp.font_num[i] != k)
        --i;
    return i;
}
