// Input and output names, name splitting and the two file messages.
#include "front_end.h"

#include "host.h"

#include <algorithm>
#include <cctype>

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
    const std::string_view ext = name.substr(dot);
    return {cut(name.substr(0, dir_end), max_dir_length),
            cut(name.substr(dir_end, dot - dir_end), max_base_length),
            is_tex_bitmap_ext(ext) ? std::string(ext) : cut(ext, max_ext_length),
            dir_end > max_dir_length};
}

bool is_tex_bitmap_ext(std::string_view ext) {
    if (ext.size() < 4 || ext.size() > max_tex_ext_length || ext[0] != '.') return false;
    const std::string_view kind = ext.substr(ext.size() - 2);
    if (kind != "gf" && kind != "pk") return false;
    for (char ch : ext.substr(1, ext.size() - 3))
        if (ch < '0' || ch > '9') return false;
    return true;
}

std::string_view last_component(std::string_view name) {
    const std::size_t sep = name.find_last_of("\\/:");
    return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

namespace {

// How much of a console answer is looked at: a name keeps 79 characters of it, and the
// rest tells whether its directory part was longer than such a name could show.
constexpr std::size_t answer_limit = max_text_length;

// The project has not chosen a licence yet; this line is the one place that says so.
constexpr std::string_view licence_line =
    "No licence has been granted yet: all rights are reserved by the authors.";

std::string case_mapped(std::string_view s, bool upper) {
    std::string out(s);
    for (char &ch : out) {
        if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
    return out;
}

void write_help(const ProgramInfo &info) {
    const std::string upper_name = case_mapped(info.name, true);
    const std::string lower_name = case_mapped(info.name, false);
    con_line(info.usage);
    con_write(info.summary);
    con_line("Arguments:");
    con_write(info.arguments);
    con_line("  -...   leading arguments beginning with \"-\" are skipped, except --help");
    con_line("         and --version, which print this text or the version and stop");
    con_write("Environment: ");
    con_write(case_mapped(info.path_var, true));
    con_line(", TEXMF, TEMPFONTS (each also as NAME." + upper_name + ");");
    con_line("  TEXMFCNF, the directory of texmf.cnf (default: the current directory)");
    con_write("texmf.cnf: ");
    con_write(info.path_var);
    con_line(", TeXMF, tempfonts (each also as name." + lower_name + ")");
    con_line("Manual: man " + lower_name + " (docs/man/" + lower_name + ".1 in the sources)");
}

} // namespace

void answer_help_or_version(const ProgramInfo &info) {
    for (int n = 1; n <= host_arg_count(); ++n) {
        const std::string arg = host_arg(n);
        if (arg.empty() || arg[0] != '-') return;
        if (arg == "--help") {
            write_help(info);
            stop_program(exit_ok);
        }
        if (arg == "--version") {
            // The banner without its "This is ": the name and the version.
            std::string_view version = info.banner;
            version.remove_prefix(std::min(version.size(), version.find(info.name)));
            con_line(version);
            con_line(licence_line);
            stop_program(exit_ok);
        }
    }
}

void get_name_line(NameLine &line, int position, std::string_view prompt,
                   std::string_view missing) {
    constexpr int max_line = max_name_length;
    const std::string arg = cut(host_arg(front->option_count + position), max_line);
    line.len = 0;
    for (char ch : arg)
        line.buf[line.len++] = code_of_char[static_cast<unsigned char>(ch)];
    while (line.len == 0) {
        con_write(prompt);
        con_flush();
        // The line end of the previous answer is still pending; the rest of an over-long
        // line is not, and becomes this answer.
        if (con_at_line_end()) con_skip_line_end();
        while (line.len < max_line && !con_at_line_end())
            line.buf[line.len++] = code_of_char[static_cast<unsigned char>(con_get())];
        if (line.len == 0 && con_exhausted()) {
            con_line("");
            con_line(missing);
            stop_program(exit_fatal);
        }
    }
    // The name: the first run of non-blanks, with a blank behind the line to end it.
    line.buf[line.len] = '?';
    line.start = 0;
    while (line.buf[line.start] == ' ')
        ++line.start;
    line.buf[line.len] = ' ';
    line.end = line.start;
    while (line.buf[line.end] != ' ')
        ++line.end;
}

bool get_input_file(std::string_view default_ext) {
    std::string ext = cut(default_ext, max_ext_length);
    front->option_count = 0;
    std::string typed = host_arg(1);
    while (!typed.empty() && typed[0] == '-') {
        ++front->option_count;
        typed = host_arg(front->option_count + 1);
    }
    if (typed.empty()) {
        con_write("Input file [");
        con_write(ext);
        con_write("]: ");
        typed = con_read_line(answer_limit);
    }
    const std::string name = cut(typed, max_name_length);
    if (name.empty()) return false;
    NameParts parts = split_name(name);
    // A bitmap extension is read whole only for the program's own format: a GF splitter
    // given "x.600pk" looks for "x.600", as for any other long extension.
    if (parts.ext.size() > max_ext_length && !parts.ext.ends_with(ext.substr(1)))
        parts.ext = cut(parts.ext, max_ext_length);
    front->input_dir = parts.dir;
    front->input_name = parts.base;
    front->input_ext = parts.ext.empty() ? ext : parts.ext;
    const NameParts whole = split_name(typed);
    front->input_dir_too_long = whole.dir_too_long;
    if (whole.dir_too_long) {
        front->long_input_dir = typed.substr(0, typed.size() - last_component(typed).size());
        return true;
    }
    // A base name longer than 8 characters is cut as designed while the cut name names a
    // file; when it names none and the whole name does, the input is that file, and every
    // name made from the input's base name takes the whole of it.
    const std::string_view last = last_component(typed);
    const std::string_view base = last.substr(0, last.find('.'));
    if (base.size() > max_base_length && !host_file_exists(input_file_name())) {
        const std::string whole_name = front->input_dir + std::string(base) + front->input_ext;
        if (whole_name.size() <= max_name_length && host_file_exists(whole_name))
            front->input_name = base;
    }
    return true;
}

void get_output_path(int position) {
    std::string typed;
    if (front->option_count < host_arg_count()) {
        typed = host_arg(front->option_count + position);
    } else {
        con_write("Output path [.\\]: ");
        typed = con_read_line(answer_limit);
    }
    // A path that does not end in a separator names a directory only when there is one
    // of that name (as cp and install take a directory operand): its base name is never
    // dropped, which would put the outputs in the parent or the current directory.
    const bool bare_drive =
        typed.size() == 2 && typed[1] == ':' && std::isalpha(static_cast<unsigned char>(typed[0]));
    std::string dir_typed(typed.substr(0, typed.size() - last_component(typed).size()));
    if (!typed.empty() && !bare_drive && !is_dir_sep(typed.back())) {
        if (!host_dir_exists(typed)) {
            con_write("! Output path ");
            con_write(typed);
            con_line(" names no directory: end a directory with \"/\"");
            stop_program(exit_fatal);
        }
        dir_typed = typed;
        typed.push_back('\\');
    }
    front->output_dir = split_name(cut(typed, max_name_length)).dir;
    front->output_dir_too_long = split_name(typed).dir_too_long;
    if (front->output_dir_too_long) front->long_output_dir = dir_typed;
}

std::string input_file_name() {
    return cut(front->input_dir + front->input_name + front->input_ext, max_name_length);
}

namespace {

[[noreturn]] void fail_long_dir(std::string_view dir) {
    con_write("! Directory longer than ");
    con_write_int(static_cast<long>(max_dir_length));
    con_write(" characters: ");
    con_line(dir);
    stop_program(exit_fatal);
}

} // namespace

void refuse_long_input_dir() {
    if (front->input_dir_too_long) fail_long_dir(front->long_input_dir);
}

void refuse_long_output_dir() {
    if (front->output_dir_too_long) fail_long_dir(front->long_output_dir);
}

void fail_not_found(std::string_view name) {
    con_write("! File ");
    con_write(name);
    con_line(" not found");
    stop_program(exit_fatal);
}

void fail_cannot_create(std::string_view name) {
    con_write("! Unable to open output file ");
    con_line(name);
    stop_program(exit_fatal);
}
