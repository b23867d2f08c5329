// The split map: a VF file whose local fonts are the outputs to make and whose
// character packets send each input character to one output under a new code.
#include "split_map.h"
#include "splitter.h"
#include "vf_format.h"

#include "front_end.h"
#include "host.h"

#include <string>

namespace {

// A local font name that would place its output outside the output directory.
bool name_leaves_output_dir(const std::string &raw) {
    if (!raw.empty() && (raw[0] == '~' || raw[0] == '%')) return true;
    return raw.find_first_of("\\/:") != std::string::npos;
}

[[noreturn]] void bad_output_file_name() {
    con_write(" Bad output file name");
    stop_fatal();
}

// A local font name with a dot would name its output as another kind of file: "ecrml.tfm"
// and ".gf", the extension cut to four characters, is ecrml.tfm. The name is refused on a
// line of its own, after the line that showed it.
[[noreturn]] void dotted_local_font_name(const std::string &raw) {
    con_line("");
    con_write("! Local font name ");
    for (char ch : raw)
        con_write_char(print_char[static_cast<unsigned char>(ch)]);
    con_line(" contains a dot: a font name takes no extension");
    stop_fatal();
}

void read_font_definition(int command) {
    std::int32_t k;
    switch (command) {
    case vf_fnt_def1:
        k = vf_byte();
        break;
    case vf_fnt_def1 + 1:
        k = vf_pair();
        break;
    case vf_fnt_def1 + 2:
        k = vf_trio();
        break;
    default:
        k = vf_quad();
        break;
    }
    con_write("local font ");
    con_write_int(k);
    con_write(" = ");
    if (find_local_font(k) != 0) bad_vf();
    if (sp->local_font_count == max_outputs) {
        std::string reason = "more than " + std::to_string(max_outputs) + " local fonts";
        cant_handle_vf(reason.c_str());
    }
    sp->local_font_count++;
    const int n = sp->local_font_count;
    sp->font_num[n] = k;
    sp->font_checksum[n] = vf_quad();
    if (vf_quad() != vf_unit_scale) cant_handle_vf("this scaled size");
    if (vf_quad() != sp->design_size) cant_handle_vf("unequal design sizes");
    const int a = vf_byte();
    const int l = vf_byte();
    for (int i = 0; i < a; ++i)
        con_write_char(print_char[vf_byte()]);
    if (l == 0) bad_output_file_name();

    std::string name = front->output_dir;
    std::size_t j = name.size();
    std::string raw;
    for (int i = 0; i < l; ++i) {
        const int b = vf_byte();
        raw.push_back(static_cast<char>(b));
        ++j;
        if (j <= max_name_length) name.push_back(print_char[b]);
        con_write_char(print_char[b]);
    }
    if (name_leaves_output_dir(raw)) bad_output_file_name();
    if (raw.find('.') != std::string::npos) dotted_local_font_name(raw);
    con_write(" = ");
    con_write(sp->program->kind_word);
    con_write(" file ");
    con_write_int(n);
    con_write("\n");
    for (int i = 1; i <= sp->out_ext_len; ++i) {
        ++j;
        if (j <= max_name_length) name.push_back(print_char[sp->out_ext_code[i]]);
    }
    open_output(name);
}

// Reads one character packet whose header command has been read; returns the command
// byte that follows the packet's understood commands.
int read_packet(int command, std::int32_t &last_code, std::int64_t &last_end) {
    std::int32_t pl, c, width;
    if (command < vf_long_char) {
        pl = command;
        c = vf_byte();
        width = vf_trio();
    } else {
        pl = vf_quad();
        if (vf_trio() != 0) cant_handle_vf("character extensions");
        c = vf_byte();
        width = vf_quad();
    }
    if (sp->char_target[c] != 0) bad_vf();
    sp->char_target[c] = 1;
    sp->char_width[c] = width;

    int b = vf_byte();
    const std::int64_t end = std::int64_t{font_position(sp->vf_file)} + pl;
    auto inside = [&] { return font_position(sp->vf_file) < end; };
    if (inside() && b >= vf_fnt_num_0 && b <= vf_fnt1 + 3) {
        std::int32_t f;
        if (b < vf_fnt1)
            f = b - vf_fnt_num_0;
        else if (b == vf_fnt1)
            f = vf_byte();
        else if (b == vf_fnt1 + 1)
            f = vf_pair();
        else if (b == vf_fnt1 + 2)
            f = vf_trio();
        else
            f = vf_quad();
        sp->char_target[c] = static_cast<std::int8_t>(find_local_font(f));
        b = vf_byte();
    }
    if (inside() && b <= vf_set1 + 3) {
        if (b < vf_set1) {
            sp->char_code[c] = static_cast<std::uint8_t>(b);
        } else {
            std::int32_t high = 0;
            if (b == vf_set1 + 1)
                high = vf_byte();
            else if (b == vf_set1 + 2)
                high = vf_pair();
            else if (b == vf_set1 + 3)
                high = vf_trio();
            if (high != 0) cant_handle_vf("character extensions");
            sp->char_code[c] = static_cast<std::uint8_t>(vf_byte());
        }
        b = vf_byte();
    } else {
        sp->char_target[c] = 0;
    }
    last_code = c;
    last_end = end;
    return b;
}

} // namespace

void read_split_map() {
    open_vf();
    if (vf_byte() != vf_pre || vf_byte() != vf_id_byte) bad_vf();
    con_write("VF file: '");
    const int n = vf_byte();
    for (int i = 0; i < n; ++i)
        con_write_char(print_char[vf_byte()]);
    con_line("'");
    sp->font_checksum[0] = vf_quad();
    sp->design_size = vf_quad();

    int command = vf_byte();
    while (command >= vf_fnt_def1 && command <= vf_fnt_def1 + 3) {
        read_font_definition(command);
        command = vf_byte();
    }

    for (auto &target : sp->char_target)
        target = 0;
    std::int32_t last_code = 0;
    std::int64_t last_end = -1;
    while (command <= vf_long_char)
        command = read_packet(command, last_code, last_end);
    // Only the last packet is tested for its end: with one font selection and one set
    // command a packet ends exactly where the next command byte was read.
    if (font_position(sp->vf_file) != last_end || sp->char_target[last_code] < 1 ||
        sp->char_target[last_code] > sp->local_font_count) {
        std::string reason = "packet for char " + std::to_string(last_code);
        cant_handle_vf(reason.c_str());
    }
    if (command != vf_post) bad_vf();
    font_close(sp->vf_file);

    for (sp->cur_output = 1; sp->cur_output <= sp->local_font_count; ++sp->cur_output) {
        const int k = sp->cur_output;
        int count = 0;
        for (int c = 0; c <= 255; ++c) {
            if (sp->char_target[c] != k) continue;
            ++count;
            for (int d = c + 1; d <= 255; ++d)
                if (sp->char_target[d] == k && sp->char_code[d] == sp->char_code[c])
                    cant_handle_vf("this character map (not one to one)");
        }
        con_write(sp->program->kind_word);
        con_write(" file ");
        con_write_int(k);
        con_write(" will contain ");
        con_write_int(count);
        con_line(" characters");
    }
    sp->cur_output = sp->local_font_count;
}
