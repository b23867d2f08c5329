// Builds TFM files word by word for the tests. The sizes lf and nw follow from the
// parts given unless set; `patch` changes single bytes afterwards for malformed files.
//   TfmBuilder().widths({0, 0x80000}).chr(65, 1).chr(200, 1).bytes()
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace testing_support {

class TfmBuilder {
  public:
    std::int32_t check_sum = 0x12345678;
    std::int32_t design_size = 10 << 20;
    int lh = 2;
    int bc = 1, ec = 0;
    std::optional<int> nw;                // default: the number of width words given
    std::vector<std::uint32_t> char_info; // for bc..ec
    std::vector<std::uint32_t> width_words = {0};
    std::vector<std::uint8_t> trailer; // bytes after the three zero tables
    std::vector<std::pair<std::size_t, std::uint8_t>> patches;
    std::optional<std::size_t> cut_at; // keep only this many bytes

    TfmBuilder &widths(std::initializer_list<std::uint32_t> ws) {
        width_words = ws;
        return *this;
    }
    TfmBuilder &header(std::int32_t cs, std::int32_t ds) {
        check_sum = cs;
        design_size = ds;
        return *this;
    }
    // A character with width index `index`; codes are given in increasing order and
    // the codes skipped in between get zero char_info words.
    TfmBuilder &chr(int code, int index) {
        if (char_info.empty()) bc = ec = code;
        while (ec < code) {
            char_info.push_back(0);
            ++ec;
        }
        if (char_info.empty()) char_info.push_back(0);
        char_info.back() = static_cast<std::uint32_t>(index) << 24;
        return *this;
    }
    TfmBuilder &range(int first, int last) {
        bc = first;
        ec = last;
        return *this;
    }
    TfmBuilder &patch(std::size_t offset, std::uint8_t value) {
        patches.emplace_back(offset, value);
        return *this;
    }
    TfmBuilder &cut(std::size_t length) {
        cut_at = length;
        return *this;
    }

    std::vector<std::uint8_t> bytes() const {
        int n_chars = static_cast<int>(char_info.size());
        int n_widths = nw.value_or(static_cast<int>(width_words.size()));
        int lf = 6 + lh + n_chars + static_cast<int>(width_words.size()) + 3;
        std::vector<std::uint8_t> out;
        auto word = [&out](std::uint32_t w) {
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(static_cast<std::uint8_t>(w >> s));
        };
        auto halves = [&word](int hi, int lo) {
            word((static_cast<std::uint32_t>(hi) << 16) |
                 (static_cast<std::uint32_t>(lo) & 0xFFFF));
        };
        halves(lf, lh);
        halves(bc, ec);
        halves(n_widths, 1);
        halves(1, 1);
        halves(0, 0);
        halves(0, 0);
        for (int k = 0; k < lh; ++k)
            word(k == 0   ? static_cast<std::uint32_t>(check_sum)
                 : k == 1 ? static_cast<std::uint32_t>(design_size)
                          : 0xEEEEEEEE);
        for (std::uint32_t w : char_info)
            word(w);
        for (std::uint32_t w : width_words)
            word(w);
        for (int k = 0; k < 3; ++k)
            word(0);
        out.insert(out.end(), trailer.begin(), trailer.end());
        for (auto [offset, value] : patches)
            out.at(offset) = value;
        if (cut_at && *cut_at < out.size()) out.resize(*cut_at);
        return out;
    }
};

// Lower half: 3 and 5 share a width, 6 is missing, 7 has the input's last width.
// Upper half 130..200: negative widths at 130 and 200, and width 1 at 131.
inline TfmBuilder mixed_font(std::int32_t check_sum, std::int32_t design_size) {
    return TfmBuilder()
        .header(check_sum, design_size)
        .widths({0, 0x00010000, 0x00020000, 0xFFFF0000, 0x00040000})
        .chr(3, 2)
        .chr(5, 2)
        .chr(7, 4)
        .chr(130, 3)
        .chr(131, 1)
        .chr(200, 3);
}

} // namespace testing_support
