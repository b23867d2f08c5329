// Reading and writing the tree's manifest, and the file stamps it records.
#include "manifest.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace {

const char *const manifest_header =
    "# halvatree manifest 1: the files halvatree wrote in this tree. Do not edit.\n";

bool parse_u64(const std::string &text, int base, std::uint64_t &value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string hex16(std::uint64_t value) {
    const char *digits = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = digits[value & 15];
    return out;
}

std::string stamp_text(const FileStamp &stamp) {
    return std::to_string(stamp.size) + " " + hex16(stamp.hash);
}

bool parse_stamp(const std::string &size, const std::string &hash, FileStamp &stamp) {
    return parse_u64(size, 10, stamp.size) && hash.size() == 16 && parse_u64(hash, 16, stamp.hash);
}

} // namespace

std::uint64_t fnv1a64(const std::string &bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

FileStamp stamp_of(const std::string &bytes) {
    return {bytes.size(), fnv1a64(bytes)};
}

std::string made_key(const std::string &font, const std::string &mode, int dpi) {
    return font + " " + mode + " " + std::to_string(dpi);
}

bool parse_manifest(const std::string &text, Manifest &manifest, int &bad_line) {
    manifest = Manifest{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        bool ok = false;
        if (w.size() == 4 && w[0] == "pieces") {
            manifest.pieces[w[1]] = {w[2], w[3]};
            ok = true;
        } else if (w.size() == 5 && (w[0] == "file" || w[0] == "pending")) {
            FileStamp stamp;
            ok = parse_stamp(w[3], w[4], stamp);
            if (ok) (w[0] == "file" ? manifest.files : manifest.pending)[w[2]] = {w[1], stamp};
        } else if (w.size() == 6 && w[0] == "made") {
            MadeRecord made{w[1], w[2], 0, {}};
            std::uint64_t dpi = 0;
            ok = parse_u64(w[3], 10, dpi) && dpi > 0 && dpi <= 32768 &&
                 parse_stamp(w[4], w[5], made.source);
            made.dpi = static_cast<int>(dpi);
            if (ok) manifest.made[made_key(made.font, made.mode, made.dpi)] = made;
        }
        if (!ok) {
            bad_line = number;
            return false;
        }
    }
    return true;
}

std::string format_manifest(const Manifest &manifest) {
    std::string out = manifest_header;
    for (const auto &[font, p] : manifest.pieces)
        out += "pieces " + font + " " + p.lower + " " + p.upper + "\n";
    for (const auto &[path, entry] : manifest.files)
        out += "file " + entry.first + " " + path + " " + stamp_text(entry.second) + "\n";
    for (const auto &[path, entry] : manifest.pending)
        out += "pending " + entry.first + " " + path + " " + stamp_text(entry.second) + "\n";
    for (const auto &[key, made] : manifest.made)
        out += "made " + made.font + " " + made.mode + " " + std::to_string(made.dpi) + " " +
               stamp_text(made.source) + "\n";
    return out;
}
