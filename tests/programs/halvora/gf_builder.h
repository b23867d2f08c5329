// Builds GF files byte by byte for the tests: each call appends the bytes of one command.
//   GfBuilder().pre("abc").boc(65, -1, 0, 4, 0, 2).paint(3).eoc()
//       .post(p, ds, cs, hppp, vppp, 0, 4, 0, 2).char_loc(65, dx, 0, w, 15).post_post(q)
// `at()` gives the position of the next byte, for the pointers a test expects.
#pragma once

#include "gf_format.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

class GfBuilder {
  public:
    std::vector<std::uint8_t> bytes;

    std::int32_t at() const { return static_cast<std::int32_t>(bytes.size()); }

    GfBuilder &byte(int b) {
        bytes.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    GfBuilder &raw(std::initializer_list<int> bs) {
        for (int b : bs)
            byte(b);
        return *this;
    }
    GfBuilder &append(const std::vector<std::uint8_t> &bs) {
        bytes.insert(bytes.end(), bs.begin(), bs.end());
        return *this;
    }
    GfBuilder &text(const std::string &s) {
        for (char ch : s)
            byte(static_cast<unsigned char>(ch));
        return *this;
    }
    GfBuilder &be(std::int64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            byte(static_cast<int>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    GfBuilder &quad(std::int64_t v) { return be(v, 4); }

    // pre, the identification byte, the comment with its length byte.
    GfBuilder &pre(const std::string &comment) {
        raw({gf_pre, gf_id_byte}).byte(static_cast<int>(comment.size()));
        return text(comment);
    }
    // boc with a four-byte code (256 and more, or negative, as given).
    GfBuilder &boc(std::int64_t code, std::int32_t p, std::int32_t min_m, std::int32_t max_m,
                   std::int32_t min_n, std::int32_t max_n) {
        return byte(gf_boc).quad(code).quad(p).quad(min_m).quad(max_m).quad(min_n).quad(max_n);
    }
    GfBuilder &boc1(int code, int del_m, int max_m, int del_n, int max_n) {
        return raw({gf_boc1, code, del_m, max_m, del_n, max_n});
    }
    // paint_0..paint_63, else paint1..paint3 with the fewest bytes.
    GfBuilder &paint(std::int32_t d) { return with_size(d, gf_paint_0, 64, gf_paint1); }
    // skip0, else skip1..skip3 with the fewest bytes.
    GfBuilder &skip(std::int32_t d) { return with_size(d, gf_skip0, 1, gf_skip1); }
    GfBuilder &new_row(int d) { return byte(gf_new_row_0 + d); }
    GfBuilder &eoc() { return byte(gf_eoc); }
    // xxx1..xxx4 (size 1..4 length bytes) with the given data.
    GfBuilder &xxx(const std::string &data, int size = 1) {
        byte(gf_xxx1 + size - 1).be(static_cast<std::int64_t>(data.size()), size);
        return text(data);
    }
    // A special of `total` bytes in all: xxx2, its length and filler data.
    GfBuilder &xxx_total(int total) { return xxx(std::string(total - 3, 's'), 2); }
    GfBuilder &yyy(std::int32_t v) { return byte(gf_yyy).quad(v); }
    GfBuilder &no_op() { return byte(gf_no_op); }
    GfBuilder &post(std::int32_t p, std::int32_t ds, std::int32_t cs, std::int32_t hppp,
                    std::int32_t vppp, std::int32_t min_m, std::int32_t max_m, std::int32_t min_n,
                    std::int32_t max_n) {
        byte(gf_post).quad(p).quad(ds).quad(cs).quad(hppp).quad(vppp);
        return quad(min_m).quad(max_m).quad(min_n).quad(max_n);
    }
    GfBuilder &char_loc(int c, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t p) {
        return byte(gf_char_loc).byte(c).quad(dx).quad(dy).quad(w).quad(p);
    }
    GfBuilder &char_loc0(int c, int dm, std::int32_t w, std::int32_t p) {
        return byte(gf_char_loc0).byte(c).byte(dm).quad(w).quad(p);
    }
    // post_post, the pointer to post, the identification byte and 4 to 7 fill bytes up to a
    // multiple of 4.
    GfBuilder &post_post(std::int32_t q) {
        byte(gf_post_post).quad(q).byte(gf_id_byte);
        for (int i = 0; i < 4; ++i)
            byte(gf_fill_byte);
        while (bytes.size() % 4 != 0)
            byte(gf_fill_byte);
        return *this;
    }

  private:
    GfBuilder &with_size(std::int32_t d, int zero_command, std::int32_t direct_limit,
                         int one_byte_command) {
        if (d < direct_limit) return byte(zero_command + d);
        const int size = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
        return byte(one_byte_command + size - 1).be(d, size);
    }
};

// A GF file of one character, code 65, whose body is 300000 paint_0 commands: long enough
// that a split scans it through views of the input, past the input's buffer.
inline std::vector<std::uint8_t> long_gf_character(std::int32_t design_size,
                                                   std::int32_t checksum) {
    GfBuilder g;
    g.pre("").boc(65, -1, 0, 79, 0, 3).append(std::vector<std::uint8_t>(300000, gf_paint_0));
    g.eoc();
    const auto p = static_cast<std::int32_t>(g.bytes.size());
    g.post(-1, design_size, checksum, 0x0006A000, 0x0006B000, 0, 79, 0, 3)
        .char_loc(65, 0x00310000, 0, 0x0B1234, 3)
        .post_post(p);
    return g.bytes;
}

} // namespace testing_support
