// The piece naming rule (see naming.h) and its search for free names.
#include "naming.h"

#include <algorithm>

std::string piece_key(const std::string &font, int attempt) {
    std::string letters;
    for (char c : font)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) letters += c;
    if (letters.empty() || attempt < 0 || attempt > max_key_attempt) return "";
    if (attempt == 0) return letters.substr(0, 7);
    const char *digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    return letters.substr(0, 5) + digits[attempt / 36] + digits[attempt % 36];
}

PieceNames pieces_of_key(const std::string &key) {
    return {key + "l", key + "h"};
}

std::map<std::string, PieceNames> assign_piece_names(const std::vector<std::string> &fonts,
                                                     std::set<std::string> taken,
                                                     const InstalledLookup &installed) {
    std::vector<std::string> waiting = fonts;
    std::sort(waiting.begin(), waiting.end());
    std::map<std::string, int> attempt;
    std::map<std::string, bool> known; // names asked of the installation: found or not
    std::map<std::string, PieceNames> result;
    while (!waiting.empty()) {
        // One question to the installation for every name this round may use.
        std::vector<std::string> ask;
        for (const auto &font : waiting) {
            const PieceNames p = pieces_of_key(piece_key(font, attempt[font]));
            for (const auto &name : {p.lower, p.upper})
                if (!taken.count(name) && !known.count(name) &&
                    std::find(ask.begin(), ask.end(), name) == ask.end())
                    ask.push_back(name);
        }
        if (!ask.empty()) {
            const std::set<std::string> found = installed(ask);
            for (const auto &name : ask)
                known[name] = found.count(name) > 0;
        }
        std::vector<std::string> next;
        for (const auto &font : waiting) {
            const std::string key = piece_key(font, attempt[font]);
            const PieceNames p = pieces_of_key(key);
            auto is_free = [&](const std::string &name) {
                return !taken.count(name) && !known[name];
            };
            if (!key.empty() && is_free(p.lower) && is_free(p.upper)) {
                result[font] = p;
                taken.insert(p.lower);
                taken.insert(p.upper);
                continue;
            }
            if (key.empty() || ++attempt[font] > max_key_attempt) continue; // no name left
            next.push_back(font);
        }
        waiting = std::move(next);
    }
    return result;
}
