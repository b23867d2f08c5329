// Names in the design form ("c:\home\ann\fonts\") as pure text: the full form of a name
// against a given current directory, and the wildcard match of a directory's name.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

// Appends the components of `text` (separated by "\" or "/") to `parts`, dropping "."
// and resolving ".." against the component before it, never above the root. An empty
// component (a doubled or trailing separator) is kept as it is.
inline void add_components(std::string_view text, std::vector<std::string_view> &parts) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && !(text[end] == '\\' || text[end] == '/'))
            ++end;
        std::string_view part = text.substr(start, end - start);
        bool last = end >= text.size();
        if (part == ".") {
            // A final "." leaves no trailing separator behind; an inner one vanishes.
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() || !last || start > 0) {
            parts.push_back(part);
        }
        if (last) break;
        start = end + 1;
    }
}

// "*" matches any run of characters, "?" exactly one; everything else itself.
inline bool wild_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Makes a name absolute in the design form ("c:\home\ann\fonts\"): a drive letter is
// kept ("c" by default), a relative name is taken from `cwd`, the current directory in
// host form ("/home/ann").
inline std::string full_design_path(std::string_view cwd, std::string_view name) {
    char drive = 'c';
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        drive = name[0];
        name.remove_prefix(2);
    }
    std::vector<std::string_view> parts;
    bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
    if (absolute) {
        name.remove_prefix(1);
    } else {
        if (cwd.size() > 1) add_components(cwd.substr(1), parts);
    }
    if (!name.empty()) add_components(name, parts);
    std::string out{drive, ':', '\\'};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('\\');
        out.append(parts[i]);
    }
    return out;
}
