// Parsing of halvatree's command line and its help and version texts.
#include "options.h"

#include <algorithm>
#include <charconv>

namespace {

// Accepts only a whole decimal number in [low, high]: from_chars takes no leading space or "+",
// and the end check rejects trailing text, so "12x", "" and "+5" fail. On failure value is not
// touched, so "--dpi 0" leaves options.dpi at its default 0.
bool parse_int(const std::string &text, int low, int high, int &value) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    value = v;
    return true;
}

// A name given twice keeps its first position, so the fonts stay in the order first given; later
// repeats, from arguments or from lists, are dropped.
void add_font(const std::string &name, TreeOptions &options) {
    if (std::find(options.fonts.begin(), options.fonts.end(), name) == options.fonts.end())
        options.fonts.push_back(name);
}

} // namespace

const char *const halvatree_usage =
    "Usage: halvatree --tree DIR [--mode MODE] [--dpi N] [-j N] [--fonts FILE] FONT...";

// Font names are stored as given, unchecked here; an empty argument and "-" count as names too. A
// repeated option overwrites the earlier value, except --fonts, which collects every file in
// order.
bool parse_options(const std::vector<std::string> &args, TreeOptions &options, std::string &error) {
    bool only_names = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (only_names || arg.empty() || arg[0] != '-' || arg == "-") {
            add_font(arg, options);
            continue;
        }
        if (arg == "--") {
            only_names = true;
            continue;
        }
        // "--name=value" and "--name value" are the same; "-jN" and "-j N" too.
        std::string value;
        bool has_value = false;
        // Only an argument beginning with "--" is split at "="; "-j=4" takes the next branch with
        // value "=4", which parse_int rejects. "--mode=" gives an empty value that still counts as
        // given, so take() does not consume the next argument.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            has_value = true;
        } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
            value = arg.substr(2);
            arg = "-j";
            has_value = true;
        }
        // Uses the attached value if there is one, otherwise consumes the next argument whatever
        // it looks like: "--tree --help" sets the tree to "--help". Advancing i here makes the
        // loop skip that argument.
        auto take = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--gf") {
            options.use_gf = true;
        } else if (arg == "--mode") {
            if (!take()) return false;
            if (!valid_mode_name(value)) {
                error = "--mode " + value + ": a mode is a name of letters and digits";
                return false;
            }
            options.mode = value;
        } else if (arg == "--dpi") {
            if (!take()) return false;
            if (!parse_int(value, 1, 32768, options.dpi)) {
                error = "--dpi " + value + ": a resolution is a whole number from 1 to 32768";
                return false;
            }
        } else if (arg == "--tree") {
            if (!take()) return false;
            options.tree = value;
        } else if (arg == "--fonts") {
            if (!take()) return false;
            options.lists.push_back(value);
        } else if (arg == "-j" || arg == "--jobs") {
            if (!take()) return false;
            if (!parse_int(value, 1, 256, options.jobs)) {
                error = arg + " " + value + ": the number of jobs is a whole number from 1 to 256";
                return false;
            }
        } else if (arg == "--programs") {
            if (!take()) return false;
            options.programs = value;
        } else {
            // args[i] is the argument as typed, so "--foo=1" is reported whole rather than as the
            // cut name "--foo".
            error = "unknown option " + args[i];
            return false;
        }
        // The flags above are matched by name alone, so an attached value is caught only here:
        // "--gf=1" sets use_gf and then fails with "option --gf takes no value".
        if (has_value && (arg == "--help" || arg == "--version" || arg == "--gf")) {
            error = "option " + arg + " takes no value";
            return false;
        }
    }
    return true;
}

// A last line without a newline is still read. Everything from "#" on is dropped and spaces, tabs
// and carriage returns are trimmed at both ends, so "  ecrm1000 # roman\r" gives "ecrm1000";
// spaces inside a name are kept.
void add_font_list(const std::string &text, TreeOptions &options) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const auto last = line.find_last_not_of(" \t\r");
        add_font(line.substr(first, last - first + 1), options);
    }
}

// Dots and slashes are refused along with upper case, so an accepted name is a single path
// component with no extension.
bool valid_font_name(const std::string &name) {
    if (name.empty() || name.size() > 64 || name[0] == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Unlike a font name, upper-case letters are allowed here, and "-" and "_" are not.
bool valid_mode_name(const std::string &name) {
    if (name.empty() || name.size() > 32) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string halvatree_help() {
    return std::string(halvatree_usage) + "\n" +
           "Splits each TeX font with codes above 127 into two pieces of 128 codes and a\n"
           "virtual font that joins them, and installs them in a TeX tree (TDS) with the\n"
           "names drivers look for: fonts/vf/halva/split/FONT.vf, the pieces' TFM files in\n"
           "fonts/tfm/halva/split/ and their bitmaps as PIECE.<dpi>pk in\n"
           "fonts/pk/MODE/halva/split/. Point TEXMFHOME at the tree to use them.\n"
           "Options:\n"
           "  --tree DIR     the TeX tree to install into (made when missing)\n"
           "  --mode MODE    METAFONT mode of the bitmaps (default ljfour)\n"
           "  --dpi N        resolution of the bitmaps (default: the mode's own)\n"
           "  --fonts FILE   read font names from FILE, one a line (# starts a comment)\n"
           "  -j, --jobs N   fonts made at once (default: the number of cores)\n"
           "  --gf           split the GF file with Halvora, then pack the pieces with gftopk\n"
           "  --programs DIR where Halvaret, Halvine and Halvora are (default: beside\n"
           "                 halvatree)\n"
           "  --help, --version\n"
           "Environment: HALVATREE_PROGRAMS (as --programs); the TeX installation's own\n"
           "  variables reach kpsewhich, mf and gftopk.\n"
           "Exit status: 0 when every font is installed, up to date or skipped (no code\n"
           "  above 127); 1 when any font failed; 2 for a bad command line.\n"
           "Manual: man halvatree (docs/man/halvatree.1 in the sources)\n";
}

std::string halvatree_version() {
    return std::string("halvatree, Version ") + HALVA_VERSION + " (Halvaret, Halvine and Halvora " +
           HALVA_VERSION + ")\n" + "No licence has been granted yet\n";
}
