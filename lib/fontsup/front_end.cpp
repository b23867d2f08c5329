// Input and output names, name splitting and the two file messages.
#include "front_end.h"

#include "host.h"

#include <algorithm>

// The names of the run, shared by the calls below: get_input_file sets option_count, which
// get_name_line and get_output_path need, and name_buf carries the name into the failure messages.
FrontEnd front;
std::uint8_t code_of_char[256];

// Maps every byte to a blank except 32..126, which map to themselves; it must run before
// get_name_line.
void build_code_of_char() {
    for (auto &entry : code_of_char)
        entry = 32;
    for (int j = 32; j <= 126; ++j)
        code_of_char[static_cast<unsigned char>(print_char[j])] = static_cast<std::uint8_t>(j);
}

// The extension is searched only after the directory part, so "a.b/c" gives dir "a.b/", base "c"
// and no extension. "C:\fonts\cmr10.600gf" gives "C:\fonts\", "cmr10" and ".600", since the
// extension is cut to 4. The too-long mark tests the uncut directory length.
NameParts split_name(std::string_view name) {
    std::size_t dir_end = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (is_dir_sep(name[i]) || name[i] == ':') dir_end = i + 1;
    std::size_t dot = name.find('.', dir_end);
    if (dot == std::string_view::npos) dot = name.size();
    return {cut(name.substr(0, dir_end), max_dir_length),
            cut(name.substr(dir_end, dot - dir_end), max_base_length),
            cut(name.substr(dot), max_ext_length), dir_end > max_dir_length};
}

namespace {

// How much of a console answer is looked at: name_buf keeps 79 characters of it, and the
// rest tells whether its directory part was longer than name_buf could show.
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

// Only the leading run of "-" arguments is looked at; the first empty or other argument ends the
// scan. If the banner lacks the name, find gives npos, which min clamps to the size, so the
// version line is empty.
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

// Unprintable characters become blanks through code_of_char. A line of blanks is not empty, so it
// is not asked again and gives an empty name.
void get_name_line(NameLine &line, int position, std::string_view prompt,
                   std::string_view missing) {
    constexpr int max_line = max_name_length;
    const std::string arg = cut(host_arg(front.option_count + position), max_line);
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

// Counts the leading "-" arguments into option_count and takes the next as the input, else asks on
// the console. An empty answer returns false. A name without extension gets default_ext, cut to 4.
bool get_input_file(std::string_view default_ext) {
    std::string ext = cut(default_ext, max_ext_length);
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
    front.name_buf = cut(typed, max_name_length);
    if (front.name_buf.empty()) return false;
    NameParts parts = split_name(front.name_buf);
    front.input_dir = parts.dir;
    front.input_name = parts.base;
    front.input_ext = parts.ext.empty() ? ext : parts.ext;
    // Tested on the whole typed name: the 79-character cut could end before the directory's last
    // separator and hide its length.
    front.input_dir_too_long = split_name(typed).dir_too_long;
    return true;
}

void get_output_path(int position) {
    std::string typed;
    // The console is asked only when there are no arguments past the options; a missing argument
    // at position gives an empty path and an empty output_dir, the current directory.
    if (front.option_count < host_arg_count()) {
        typed = host_arg(front.option_count + position);
    } else {
        con_write("Output path [.\\]: ");
        typed = con_read_line(answer_limit);
    }
    front.name_buf = cut(typed, max_name_length);
    // Only the directory part is kept: "fonts\new" gives "fonts\".
    front.output_dir = split_name(front.name_buf).dir;
    front.output_dir_too_long = split_name(typed).dir_too_long;
}

std::string input_file_name() {
    return cut(front.input_dir + front.input_name + front.input_ext, max_name_length);
}

// A too-long input directory is reported as a file not found, under the cut name.
void refuse_long_input_dir() {
    if (!front.input_dir_too_long) return;
    front.name_buf = input_file_name();
    fail_not_found();
}

void refuse_long_output_dir(std::string_view name) {
    if (!front.output_dir_too_long) return;
    front.name_buf = cut(name, max_name_length);
    fail_cannot_create();
}

// Prints name_buf, so the caller must set it first, as refuse_long_input_dir does.
void fail_not_found() {
    con_write("! File ");
    con_write(front.name_buf);
    con_line(" not found");
    stop_program(exit_fatal);
}

void fail_cannot_create() {
    con_write("! Unable to open output file ");
    con_line(front.name_buf);
    stop_program(exit_fatal);
}
