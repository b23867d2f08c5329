// Typed fields on the buffered files, most significant byte first: the one place where
// the bytes of the four font formats become values and values become bytes.
#pragma once

#include "font_file.h"

#include <cstdint>

// An n-byte field (1 to 4) of a reading file as an unsigned value. Past the end of the
// file its bytes read as zero.
inline std::uint32_t font_get_unsigned(FontFile &file, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<std::uint32_t>(font_get_byte(file));
    return v;
}

// The same field in two's complement.
inline std::int32_t font_get_signed(FontFile &file, int n) {
    std::uint32_t v = font_get_unsigned(file, n);
    const int unused = 32 - 8 * n;
    if (unused > 0 && (v >> (8 * n - 1)) != 0) v |= ~std::uint32_t{0} << (8 * n);
    return static_cast<std::int32_t>(v);
}

// Puts the n low bytes of `value` (1 to 4), most significant first.
inline void font_put_field(FontFile &file, int n, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 8 * (n - 1); shift >= 0; shift -= 8)
        font_put_byte(file, static_cast<int>((v >> shift) & 0xFF));
}

// ---- The fields of one 4-byte word (a WordFile record).

// Byte k of the word, 0 the most significant.
inline int word_byte(std::int32_t w, int k) {
    return static_cast<int>((static_cast<std::uint32_t>(w) >> (24 - 8 * k)) & 0xFF);
}
// Half k of the word, 0 the upper: a 16-bit unsigned value.
inline int word_half(std::int32_t w, int k) {
    return static_cast<int>((static_cast<std::uint32_t>(w) >> (16 - 16 * k)) & 0xFFFF);
}
// The word of two 16-bit halves, upper first.
inline std::int32_t word_of_halves(int upper, int lower) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(upper & 0xFFFF) << 16) |
                                     static_cast<std::uint32_t>(lower & 0xFFFF));
}
// The word of four bytes, the most significant first.
inline std::int32_t word_of_bytes(int b0, int b1, int b2, int b3) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(b0 & 0xFF) << 24) |
                                     (static_cast<std::uint32_t>(b1 & 0xFF) << 16) |
                                     (static_cast<std::uint32_t>(b2 & 0xFF) << 8) |
                                     static_cast<std::uint32_t>(b3 & 0xFF));
}
