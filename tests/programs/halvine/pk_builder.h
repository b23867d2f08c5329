// Builds PK files byte by byte for the tests: each call appends the bytes of one command.
//   PkBuilder().pre("abc", ds, cs, hppp, vppp).xxx("title")
//       .packet(PkForm::short_form, 65, width, pk_glyph(PkForm::short_form, 5, 3)).post()
// Packets carry a plain bitmap (dynamic packing variable 14), so PKtype can read them.
#pragma once

#include "pk_format.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

enum class PkForm { short_form, extended_short, long_form };

class PkBuilder {
  public:
    std::vector<std::uint8_t> bytes;

    static constexpr int plain_bitmap_flag = 14 << 4; // dyn_f 14, turn-on bit clear

    PkBuilder &byte(int b) {
        bytes.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    PkBuilder &raw(std::initializer_list<int> bs) {
        for (int b : bs)
            byte(b);
        return *this;
    }
    PkBuilder &append(const std::vector<std::uint8_t> &bs) {
        bytes.insert(bytes.end(), bs.begin(), bs.end());
        return *this;
    }
    PkBuilder &text(const std::string &s) {
        for (char ch : s)
            byte(static_cast<unsigned char>(ch));
        return *this;
    }
    PkBuilder &be(std::int64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            byte(static_cast<int>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    PkBuilder &quad(std::int64_t v) { return be(v, 4); }

    // pk_pre, the identification byte, the comment with its length byte, ds, cs, hppp, vppp.
    PkBuilder &pre(const std::string &comment, std::int32_t ds, std::int32_t cs, std::int32_t hppp,
                   std::int32_t vppp) {
        raw({pk_pre, pk_id}).byte(static_cast<int>(comment.size())).text(comment);
        return quad(ds).quad(cs).quad(hppp).quad(vppp);
    }

    // A character packet: flag, packet length, character code, tfm width (3 bytes in the
    // short forms, 4 in the long form), then `body` (escapements, box and raster). The
    // packet length counts the bytes after the code, as the format has it, unless given;
    // the flag's three low bits are those of the form and length, its high bits `flag_high`.
    PkBuilder &packet(PkForm form, std::int64_t code, std::int64_t width,
                      const std::vector<std::uint8_t> &body, std::int64_t pl = -1,
                      int flag_high = plain_bitmap_flag) {
        const int tfm_bytes = form == PkForm::long_form ? 4 : 3;
        if (pl < 0) pl = tfm_bytes + static_cast<std::int64_t>(body.size());
        switch (form) {
        case PkForm::short_form:
            byte(flag_high | static_cast<int>(pl >> 8)).be(pl, 1).byte(static_cast<int>(code));
            break;
        case PkForm::extended_short:
            byte(flag_high | (pk_extended_short_form + static_cast<int>(pl >> 16)));
            be(pl, 2).byte(static_cast<int>(code));
            break;
        case PkForm::long_form:
            byte(flag_high | pk_long_form).quad(pl).quad(code);
            break;
        }
        be(width, tfm_bytes);
        return append(body);
    }

    // xxx1..xxx4 (size 1..4 length bytes) with the given data.
    PkBuilder &xxx(const std::string &data, int size = 1) {
        byte(pk_xxx1 + size - 1).be(static_cast<std::int64_t>(data.size()), size);
        return text(data);
    }
    // A special of `total` bytes in all: xxx2, its length and filler data.
    PkBuilder &xxx_total(int total) { return xxx(std::string(total - 3, 's'), 2); }
    PkBuilder &yyy(std::int32_t v) { return byte(pk_yyy).quad(v); }
    PkBuilder &no_op() { return byte(pk_no_op); }
    // pk_post and pk_no_op up to a multiple of 4 bytes.
    PkBuilder &post() {
        byte(pk_post);
        while (bytes.size() % 4 != 0)
            byte(pk_no_op);
        return *this;
    }
};

// What follows the tfm width in a packet of `form` for a w by h box: the escapement(s),
// the box and its offsets in the field sizes of the form, and a plain bitmap of w * h bits
// (whole bytes) whose pattern depends on `seed`.
inline std::vector<std::uint8_t> pk_glyph(PkForm form, int w, int h, int seed = 1) {
    PkBuilder b;
    switch (form) {
    case PkForm::short_form:
        b.byte(w + 1).byte(w).byte(h).byte(0).byte(h - 1);
        break;
    case PkForm::extended_short:
        b.be(w + 1, 2).be(w, 2).be(h, 2).be(-1, 2).be(h - 2, 2);
        break;
    case PkForm::long_form:
        b.quad(std::int64_t{w + 1} << 16).quad(0).quad(w).quad(h).quad(-2).quad(h);
        break;
    }
    const std::int64_t raster = (std::int64_t{w} * h + 7) / 8;
    std::uint32_t x = 0x9E3779B9u * static_cast<std::uint32_t>(seed);
    for (std::int64_t i = 0; i < raster; ++i) {
        x = x * 1664525u + 1013904223u;
        b.byte(static_cast<int>(x >> 24));
    }
    return b.bytes;
}

} // namespace testing_support
