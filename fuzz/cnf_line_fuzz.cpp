// Fuzz target: parse_cnf_line, on a texmf.cnf text that is the whole input. Each call must
// consume exactly one line, and the variables must end as a plain reading of the line
// rules gives them: this target carries its own small model of those rules.
#include "fuzz_support.h"

#include "search_config.h"

#include <string>
#include <string_view>

namespace {

struct ModelVar {
    std::string name, value;
    int level;
};

bool is_line_end(unsigned char ch) {
    return ch == '\r' || ch == '\n';
}
char lower(unsigned char ch) {
    return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
}

bool same_ignoring_case(std::string_view lower_word, std::string_view name) {
    if (lower_word.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower(static_cast<unsigned char>(name[i])) != lower_word[i]) return false;
    return true;
}

// One line, without its line end, applied to the model variables.
void model_line(std::string_view line, ModelVar (&vars)[4], std::string_view program) {
    std::size_t i = 0;
    std::string name, qualifier;
    auto letter = [](char ch) { return ch >= 'a' && ch <= 'z'; };
    while (i < line.size() && letter(lower(static_cast<unsigned char>(line[i])))) {
        if (name.size() == 12) return;
        name += lower(static_cast<unsigned char>(line[i++]));
    }
    int level = 1;
    if (i < line.size() && line[i] == '.') {
        ++i;
        while (i < line.size()) {
            char ch = lower(static_cast<unsigned char>(line[i]));
            if (!letter(ch) && !(ch >= '0' && ch <= '9')) break;
            if (qualifier.size() == 8) return;
            qualifier += ch;
            ++i;
        }
        if (!same_ignoring_case(qualifier, program)) return;
        level = 2;
    }
    if (i >= line.size() || line[i] != '=') return;
    for (int v = 1; v <= 3; ++v) {
        if (!same_ignoring_case(name, vars[v].name)) continue;
        if (level > vars[v].level) {
            vars[v].value = std::string(line.substr(i + 1, 255));
            vars[v].level = level;
        }
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    // A character 26 ends the text.
    if (std::size_t sub = text.find('\x1a'); sub != std::string_view::npos)
        text = text.substr(0, sub);

    ConfigRun config;
    search->program_name = "Halvora";
    search->program_parent_dir = "c:\\texmf\\bin\\";
    fill_lower_table();
    set_config_defaults("VFfonts");
    ModelVar model[4];
    for (int v = 1; v <= 3; ++v)
        model[v] = {config_vars[v].name, config_vars[v].value, config_vars[v].level};

    CnfText cnf(std::string_view(reinterpret_cast<const char *>(data), size));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !is_line_end(static_cast<unsigned char>(text[end])))
            ++end;
        model_line(text.substr(at, end - at), model, search->program_name);
        if (cnf.at_end()) fuzz::fail("the text ended early");
        parse_cnf_line(cnf);
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        at = end;
        // The next line starts exactly here: its first character is next.
        if (at < text.size() && cnf.peek() != static_cast<unsigned char>(text[at]))
            fuzz::fail("a line was not consumed exactly");
    }
    if (!cnf.at_end()) fuzz::fail("text left after the last line");
    for (int v = 1; v <= 3; ++v) {
        const ConfigVar &var = config_vars[v];
        if (var.value != model[v].value || var.level != model[v].level)
            fuzz::fail("variable " + model[v].name + " is '" + var.value + "' at level " +
                       std::to_string(var.level) + ", the rules give '" + model[v].value +
                       "' at level " + std::to_string(model[v].level));
    }
    return 0;
}
