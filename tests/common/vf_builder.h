// Builds VF files byte by byte for the tests: each call appends the bytes of one command.
//   VfBuilder().pre("", cs, ds).fnt_def1(0, cs0, "lo").fnt_def1(1, cs1, "hi")
//       .short_char(65, width, {65}).short_char(200, width, {vf_fnt_num_1, 72}).post()
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

class VfBuilder {
  public:
    std::vector<std::uint8_t> bytes;

    VfBuilder &byte(int b) {
        bytes.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    VfBuilder &raw(std::initializer_list<int> bs) {
        for (int b : bs)
            byte(b);
        return *this;
    }
    VfBuilder &be(std::int64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            byte(static_cast<int>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    VfBuilder &quad(std::int64_t v) { return be(v, 4); }

    // pre, id byte 202, comment, checksum, design size.
    VfBuilder &pre(const std::string &comment, std::int32_t cs, std::int32_t ds = 10 << 20) {
        raw({247, 202}).byte(static_cast<int>(comment.size()));
        for (char ch : comment)
            byte(static_cast<unsigned char>(ch));
        return quad(cs).quad(ds);
    }
    // fnt_def1..4 (size 1..4 bytes of font number), scaled size and design size given.
    VfBuilder &fnt_def(int size, std::int64_t k, std::int32_t cs, const std::string &name,
                       std::int32_t ds = 10 << 20, std::int32_t scaled = 1 << 20,
                       const std::string &area = "") {
        byte(242 + size).be(k, size).quad(cs).quad(scaled).quad(ds);
        byte(static_cast<int>(area.size())).byte(static_cast<int>(name.size()));
        for (char ch : area)
            byte(static_cast<unsigned char>(ch));
        for (char ch : name)
            byte(static_cast<unsigned char>(ch));
        return *this;
    }
    VfBuilder &fnt_def1(int k, std::int32_t cs, const std::string &name,
                        std::int32_t ds = 10 << 20) {
        return fnt_def(1, k, cs, name, ds);
    }
    // short_char: pl = the number of command bytes given; width is the 3-byte tfm field.
    VfBuilder &short_char(int code, std::int32_t width, std::initializer_list<int> commands) {
        byte(static_cast<int>(commands.size())).byte(code).be(width, 3);
        return raw(commands);
    }
    // long_char: pl, the four code bytes as given, the 4-byte width, then the commands.
    VfBuilder &long_char(std::int64_t code, std::int32_t width, std::initializer_list<int> commands,
                         std::int32_t pl = -1) {
        byte(242).quad(pl < 0 ? static_cast<std::int32_t>(commands.size()) : pl);
        quad(code).quad(width);
        return raw(commands);
    }
    // post, padded with 248 to a multiple of 4 as a writer would.
    VfBuilder &post() {
        do
            byte(248);
        while (bytes.size() % 4 != 0);
        return *this;
    }
};

// A split map of one local font, "lo", which takes input code 65 as its code 33: the map of
// the tests that split one long character.
inline std::vector<std::uint8_t> one_font_split_map(std::int32_t checksum,
                                                    std::int32_t design_size) {
    return VfBuilder()
        .pre("", checksum, design_size)
        .fnt_def1(0, 0x10203040, "lo")
        .short_char(65, 0x0B1234, {33})
        .post()
        .bytes;
}

} // namespace testing_support
