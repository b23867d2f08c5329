// Input and output names, name splitting and the two file messages.
#include "front_end.h"

#include "host.h"

FrontEnd front;
std::uint8_t code_of_char[256];

void build_code_of_char() {
    for (auto &entry : code_of_char)
        entry = 32;
    for (int j = 32; j <= 126; ++j)
        code_of_char[static_cast<unsigned char>(print_char[j])] = static_cast<std::uint8_t>(j);
}

NameParts split_name(std::string_view name) {
    std::size_t dir_end = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (is_dir_sep(name[i]) || name[i] == ':') dir_end = i + 1;
    std::size_t dot = name.find('.', dir_end);
    if (dot == std::string_view::npos) dot = name.size();
    return {cut(name.substr(0, dir_end), 67), cut(name.substr(dir_end, dot - dir_end), 8),
            cut(name.substr(dot), 4), dir_end > 67};
}

namespace {

// How much of a console answer is looked at: name_buf keeps 79 characters of it, and the
// rest tells whether its directory part was longer than name_buf could show.
constexpr std::size_t answer_limit = 255;

} // namespace

bool get_input_file(std::string_view default_ext) {
    std::string ext = cut(default_ext, 4);
    front.option_count = 0;
    std::string typed = host_arg(1);
    while (!typed.empty() && typed[0] == '-') {
        ++front.option_count;
        typed = host_arg(front.option_count + 1);
    }
    if (typed.empty()) {
        con_write("Input file [");
        con_write(ext);
        con_write("]: ");
        typed = con_read_line(answer_limit);
    }
    front.name_buf = cut(typed, 79);
    if (front.name_buf.empty()) return false;
    NameParts parts = split_name(front.name_buf);
    front.input_dir = parts.dir;
    front.input_name = parts.base;
    front.input_ext = parts.ext.empty() ? ext : parts.ext;
    front.input_dir_too_long = split_name(typed).dir_too_long;
    return true;
}

void get_output_path(int position) {
    std::string typed;
    if (front.option_count < host_arg_count()) {
        typed = host_arg(front.option_count + position);
    } else {
        con_write("Output path [.\\]: ");
        typed = con_read_line(answer_limit);
    }
    front.name_buf = cut(typed, 79);
    front.output_dir = split_name(front.name_buf).dir;
    front.output_dir_too_long = split_name(typed).dir_too_long;
}

std::string input_file_name() {
    return front.input_dir + front.input_name + front.input_ext;
}

void refuse_long_input_dir() {
    if (!front.input_dir_too_long) return;
    front.name_buf = cut(input_file_name(), 79);
    fail_not_found();
}

void refuse_long_output_dir(std::string_view name) {
    if (!front.output_dir_too_long) return;
    front.name_buf = cut(name, 79);
    fail_cannot_create();
}

void fail_not_found() {
    con_write("! File ");
    con_write(front.name_buf);
    con_line(" not found");
    stop_program(4);
}

void fail_cannot_create() {
    con_write("! Unable to open output file ");
    con_line(front.name_buf);
    stop_program(4);
}
