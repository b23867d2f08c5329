// Counting a TFM file's characters on each side of code 128.
#include "tfm_codes.h"

#include "halva.h"

namespace {

// The TFM file's first six words are twelve 16-bit lengths: lf, lh, bc, ec, nw, nh, nd,
// ni, nl, nk, ne, np; the header (lh words) follows, then one char_info word for each code
// from bc to ec, whose first byte is the width index (0: no character).
unsigned half(const std::string &b, std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[2 * i])) << 8 |
           static_cast<unsigned char>(b[2 * i + 1]);
}

} // namespace

bool count_tfm_codes(const std::string &tfm, CodeCounts &counts) {
    counts = CodeCounts{};
    if (tfm.size() < 24) return false;
    const unsigned lf = half(tfm, 0), lh = half(tfm, 1), bc = half(tfm, 2), ec = half(tfm, 3);
    unsigned sum = 6 + lh;
    for (std::size_t i = 4; i < 12; ++i)
        sum += half(tfm, i);
    const bool empty = bc == ec + 1;
    if (lf * 4 > tfm.size() || lh < 2 || ec > 255 || (bc > ec && !empty) ||
        sum + (empty ? 0 : ec - bc + 1) != lf)
        return false;
    if (empty) return true;
    for (unsigned code = bc; code <= ec; ++code) {
        const std::size_t at = 4 * (6 + lh + code - bc);
        if (static_cast<unsigned char>(tfm[at]) == 0) continue;
        (code < split_code ? counts.below : counts.above)++;
    }
    return true;
}
