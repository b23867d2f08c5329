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
    waiting.erase(std::unique(waiting.begin(), waiting.end()), waiting.end());
    std::map<std::string, int> attempt;
    std::map<std::string, bool> known; // names asked of the installation: found or not
    std::map<std::string, PieceNames> result;
    auto usable = [&](const std::string &name) {
        const auto k = known.find(name);
        return !taken.count(name) && (k == known.end() || !k->second);
    };
    while (!waiting.empty()) {
        // Each font, in byte order, takes its first candidate that is neither taken, nor
        // known to the installation, nor held by a font before it in this round; the names
        // not yet asked about go to the installation in one question.
        std::set<std::string> held;
        std::vector<std::string> next, ask;
        for (const auto &font : waiting) {
            for (;; ++attempt[font]) {
                const std::string key = piece_key(font, attempt[font]);
                if (key.empty()) break; // no candidate left
                const PieceNames p = pieces_of_key(key);
                if (usable(p.lower) && usable(p.upper) && !held.count(p.lower) &&
                    !held.count(p.upper))
                    break;
            }
            if (piece_key(font, attempt[font]).empty()) continue;
            const PieceNames p = pieces_of_key(piece_key(font, attempt[font]));
            for (const auto &name : {p.lower, p.upper}) {
                held.insert(name);
                if (!known.count(name)) ask.push_back(name);
            }
            next.push_back(font);
        }
        if (!ask.empty()) {
            const std::set<std::string> found = installed(ask);
            for (const auto &name : ask)
                known[name] = found.count(name) > 0;
        }
        waiting.clear();
        for (const auto &font : next) {
            const PieceNames p = pieces_of_key(piece_key(font, attempt[font]));
            if (usable(p.lower) && usable(p.upper)) {
                result[font] = p;
                taken.insert(p.lower);
                taken.insert(p.upper);
            } else {
                ++attempt[font]; // the installation has one of the names
                waiting.push_back(font);
            }
        }
    }
    return result;
}
