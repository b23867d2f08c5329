// The body copy of the GF pass: how a character's body treats each GF command, the length
// of each command that the copy moves whole, the mask of the bytes that begin no one-byte
// command (derived from those lengths), and the scan and copy of whole commands through the
// input's buffer and views.
#pragma once

#include "font_file.h"
#include "gf_format.h"

#include <array>
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// How the body of a character treats each command byte.
enum BodyKind : std::uint8_t {
    body_plain,  // no parameters: copied as it stands
    body_param1, // paint1, skip1: one parameter byte
    body_param2,
    body_param3,
    body_yyy,     // four parameter bytes
    body_xxx,     // a length, then that many bytes
    body_eoc,     // ends the character
    body_refused, // boc, boc1 and every command above no_op
};

constexpr std::array<BodyKind, 256> make_body_kinds() {
    std::array<BodyKind, 256> kinds{};
    for (int b = 0; b < 256; ++b)
        kinds[b] = body_plain;
    for (int i = 0; i < 3; ++i) {
        kinds[gf_paint1 + i] = static_cast<BodyKind>(body_param1 + i);
        kinds[gf_skip1 + i] = static_cast<BodyKind>(body_param1 + i);
    }
    kinds[gf_boc] = kinds[gf_boc1] = body_refused;
    kinds[gf_eoc] = body_eoc;
    for (int b = gf_xxx1; b <= gf_xxx4; ++b)
        kinds[b] = body_xxx;
    kinds[gf_yyy] = body_yyy;
    for (int b = gf_no_op + 1; b < 256; ++b)
        kinds[b] = body_refused;
    return kinds;
}

constexpr std::array<BodyKind, 256> gf_body_kind = make_body_kinds();

// The bytes of each command that a body copies whole: the command and its parameters; 0
// for the commands that need more than a copy (specials, eoc and the refused ones).
constexpr std::array<std::uint8_t, 256> make_command_lengths() {
    std::array<std::uint8_t, 256> lengths{};
    for (int b = 0; b < 256; ++b) {
        switch (gf_body_kind[b]) {
        case body_plain:
            lengths[b] = 1;
            break;
        case body_param1:
            lengths[b] = 2;
            break;
        case body_param2:
            lengths[b] = 3;
            break;
        case body_param3:
            lengths[b] = 4;
            break;
        case body_yyy:
            lengths[b] = 5;
            break;
        default:
            lengths[b] = 0;
            break;
        }
    }
    return lengths;
}

constexpr std::array<std::uint8_t, 256> gf_command_length = make_command_lengths();

// The mask of the bytes among the 64 at p that begin no one-byte body command (one-byte:
// paint_0 to paint_63, skip0, new_row_0 to new_row_164): bit k for p[k]. METAFONT's
// characters are made almost wholly of one-byte commands, so the body copy looks closer
// only at these bytes, and 64 bytes without one cost a single test.
inline std::uint64_t gf_not_one_byte_scalar(const unsigned char *p) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        if (gf_command_length[p[k]] != 1) mask |= std::uint64_t{1} << k;
    return mask;
}

// The byte ranges that the SSE2 mask below marks, as one test per byte: paint1 to skip3
// less skip0, and xxx1 upwards less no_op. They are the bytes whose length is not 1.
constexpr bool gf_sse2_marks(int b) {
    return (b >= gf_paint1 && b <= gf_skip1 + 2 && b != gf_skip0) ||
           (b >= gf_xxx1 && b != gf_no_op);
}

constexpr bool gf_sse2_ranges_match_the_lengths() {
    for (int b = 0; b < 256; ++b)
        if (gf_sse2_marks(b) != (gf_command_length[static_cast<std::size_t>(b)] != 1)) return false;
    return true;
}
static_assert(gf_sse2_ranges_match_the_lengths());

inline std::uint64_t gf_not_one_byte(const unsigned char *p) {
#if defined(__SSE2__)
    // The ranges of gf_sse2_marks: paint1 to skip3 less skip0 (paint1 subtracted, unsigned),
    // and xxx1 upwards (compared as signed bytes after a flip) less no_op.
    const auto marked = [](const unsigned char *q) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i from_paint1 = _mm_sub_epi8(x, _mm_set1_epi8(gf_paint1));
        const __m128i to_skip3 = _mm_set1_epi8(gf_skip1 + 2 - gf_paint1);
        const __m128i in_range = _mm_cmpeq_epi8(_mm_min_epu8(from_paint1, to_skip3), from_paint1);
        const __m128i skip0 = _mm_cmpeq_epi8(x, _mm_set1_epi8(gf_skip0));
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i high = _mm_cmpgt_epi8(_mm_xor_si128(x, flip),
                                            _mm_set1_epi8(static_cast<char>((gf_xxx1 - 1) ^ 0x80)));
        const __m128i no_op = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(gf_no_op)));
        return _mm_or_si128(_mm_andnot_si128(skip0, in_range), _mm_andnot_si128(no_op, high));
    };
    const __m128i m0 = marked(p), m1 = marked(p + 16), m2 = marked(p + 32), m3 = marked(p + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) == 0) return 0;
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m0))} |
           std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m1))} << 16 |
           std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m2))} << 32 |
           std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m3))} << 48;
#else
    return gf_not_one_byte_scalar(p);
#endif
}

// Scans whole commands in src[i, fill): `length` gives the length of the command that each
// byte begins (at most 8 bytes, parameters included), 0 for a command the caller handles
// itself; `stops(p)` gives the mask of the bytes among the 64 at p that begin no one-byte
// command (bit k for p[k]). Only the marked bytes are visited: a marked byte that lies in
// the parameters of the command before it is passed over, so the serial walk from command
// to command touches only the commands with parameters and those that stop the scan.
// Returns where the scan ended: at `fill`, at a command of length 0 or at one that does
// not end by `fill`.
// How far ahead of the scan its bytes are asked for: in a view of the file they come from
// memory, and the processor does not fetch across a page by itself.
constexpr int font_scan_prefetch = 4096;

template <class Stops>
inline int font_scan_commands(const unsigned char *src, int i, int fill,
                              const std::array<std::uint8_t, 256> &length, Stops stops) {
    while (i + 64 <= fill) {
        // The address may lie past the bytes: a prefetch never faults.
        __builtin_prefetch(reinterpret_cast<const void *>(
            reinterpret_cast<std::uintptr_t>(src + i) + font_scan_prefetch));
        std::uint64_t mask = stops(src + i);
        const int base = i;
        i += 64;
        while (mask != 0) {
            const int at = base + std::countr_zero(mask);
            const int n = length[src[at]];
            if (n == 0 || at + n > fill) return at;
            const int passed = at + n - base;
            if (passed >= 64) {
                i = at + n; // the parameters reach into the next 64 bytes
                break;
            }
            mask &= ~std::uint64_t{0} << passed;
        }
    }
    while (i < fill) {
        const int n = length[src[i]];
        if (n == 0 || i + n > fill) return i;
        i += n;
    }
    return i;
}

// The bytes among the 64 at p that the GF body scan tells apart, bit k for p[k]: those that
// begin no one-byte command (`marked`), and among them those with at least one, two or three
// parameter bytes (paint1 to paint3 and skip1 to skip3: `params1`, `params2`, `params3`).
// yyy, with its four parameter bytes, is marked but counted in none: the scan takes it by its
// length where it begins a command.
struct GfBlockMasks {
    std::uint64_t marked;
    std::uint64_t params1;
    std::uint64_t params2;
    std::uint64_t params3;
};

constexpr int gf_parameter_bytes(int b) {
    if (b >= gf_paint1 && b < gf_paint1 + 3) return b - gf_paint1 + 1;
    if (b >= gf_skip1 && b < gf_skip1 + 3) return b - gf_skip1 + 1;
    return 0;
}

inline GfBlockMasks gf_block_masks_scalar(const unsigned char *p) {
    GfBlockMasks m{0, 0, 0, 0};
    for (int k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (gf_command_length[p[k]] != 1) m.marked |= bit;
        const int params = gf_parameter_bytes(p[k]);
        if (params >= 1) m.params1 |= bit;
        if (params >= 2) m.params2 |= bit;
        if (params >= 3) m.params3 |= bit;
    }
    return m;
}

inline GfBlockMasks gf_block_masks(const unsigned char *p) {
#if defined(__SSE2__)
    GfBlockMasks m{gf_not_one_byte(p), 0, 0, 0};
    if (m.marked == 0) return m;
    for (int c = 0; c < 4; ++c) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * c));
        // The parameter bytes less one of paint1 to paint3 and of skip1 to skip3, unsigned: d
        // counts from paint1, d - 7 from skip1, and the smaller of the two is 0 to 2 for
        // exactly those six commands (either difference wraps to 249 and more below its base).
        const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(gf_paint1));
        const __m128i e = _mm_min_epu8(d, _mm_sub_epi8(d, _mm_set1_epi8(gf_skip1 - gf_paint1)));
        const __m128i p1 = _mm_cmpeq_epi8(_mm_min_epu8(e, _mm_set1_epi8(2)), e);
        const __m128i e1 = _mm_sub_epi8(e, _mm_set1_epi8(1));
        const __m128i p2 = _mm_cmpeq_epi8(_mm_min_epu8(e1, _mm_set1_epi8(1)), e1);
        const __m128i p3 = _mm_cmpeq_epi8(e, _mm_set1_epi8(2));
        const int shift = 16 * c;
        m.params1 |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(p1))} << shift;
        m.params2 |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(p2))} << shift;
        m.params3 |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(p3))} << shift;
    }
    return m;
#else
    return gf_block_masks_scalar(p);
#endif
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GF_SCAN_AVX2 1
// The same masks 32 bytes at a time, where the processor has the 256-bit instructions.
__attribute__((target("avx2"))) inline GfBlockMasks gf_block_masks_avx2(const unsigned char *p) {
    GfBlockMasks m{0, 0, 0, 0};
    for (int c = 0; c < 2; ++c) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * c));
        // As gf_not_one_byte: paint1 to skip3 less skip0, and xxx1 upwards less no_op.
        const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(gf_paint1));
        const __m256i to_skip3 = _mm256_set1_epi8(gf_skip1 + 2 - gf_paint1);
        const __m256i in_range = _mm256_cmpeq_epi8(_mm256_min_epu8(d, to_skip3), d);
        const __m256i skip0 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(gf_skip0));
        const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
        const __m256i high = _mm256_cmpgt_epi8(
            _mm256_xor_si256(x, flip), _mm256_set1_epi8(static_cast<char>((gf_xxx1 - 1) ^ 0x80)));
        const __m256i no_op = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(gf_no_op)));
        const __m256i marked =
            _mm256_or_si256(_mm256_andnot_si256(skip0, in_range), _mm256_andnot_si256(no_op, high));
        // As gf_block_masks.
        const __m256i e =
            _mm256_min_epu8(d, _mm256_sub_epi8(d, _mm256_set1_epi8(gf_skip1 - gf_paint1)));
        const __m256i p1 = _mm256_cmpeq_epi8(_mm256_min_epu8(e, _mm256_set1_epi8(2)), e);
        const __m256i p2 = _mm256_andnot_si256(_mm256_cmpeq_epi8(e, _mm256_setzero_si256()), p1);
        const __m256i p3 = _mm256_cmpeq_epi8(e, _mm256_set1_epi8(2));
        const int shift = 32 * c;
        m.marked |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(marked))}
                    << shift;
        m.params1 |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(p1))} << shift;
        m.params2 |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(p2))} << shift;
        m.params3 |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(p3))} << shift;
    }
    return m;
}
#endif

// Scans whole GF body commands in src[i, fill), i at the start of a command, and returns
// where the plain walk from command to command (font_scan_commands with gf_command_length)
// stops: at `fill`, at a command of length 0, or at one that does not end by `fill`.
//
// Sixty-four bytes at a time, without walking from command to command. The walk decides
// each byte by the commands before it: a marked byte begins a command unless the parameters
// of a paint or skip command that begins before it cover it. So a set of marked bytes that
// are exactly those not covered by the set's own parameters is the walk's commands (up to
// the first command of length 0 or yyy, whose parameters no mask counts), and it is found
// in one guess: the marked bytes not covered by the parameters of all marked bytes, which
// is right unless a parameter byte that looks like paint1 to skip3 covers another marked
// parameter byte. Where the guess fails, the scan steps from one marked parameter byte to
// the next: the lowest marked byte that the commands from the scan's position on would
// cover is truly a parameter, of the last marked byte before it, and the scan goes on from
// that command's end. METAFONT writes mostly paint and skip commands with parameters at high
// resolutions; a 64-byte stretch of them costs a few masks.
template <GfBlockMasks (*masks)(const unsigned char *)>
inline int gf_scan_commands_with(const unsigned char *src, int i, int fill) {
    // The stretches follow each other every 64 bytes from i on, whatever their commands, so
    // that the masks of the next stretch never wait for this one; what passes from one to
    // the next is how far into it the parameters of a command reach, and where that begins.
    int reach = 0;
    int last = i;
    for (; i + 64 <= fill; i += 64) {
        // The address may lie past the bytes: a prefetch never faults.
        __builtin_prefetch(reinterpret_cast<const void *>(
            reinterpret_cast<std::uintptr_t>(src + i) + font_scan_prefetch));
        const GfBlockMasks m = masks(src + i);
        const std::uint64_t marked = m.marked & ~std::uint64_t{0} << reach;
        if (marked == 0) {
            reach = 0;
            continue;
        }
        const auto covered_by = [&m](std::uint64_t starts) {
            return (starts & m.params1) << 1 | (starts & m.params2) << 2 |
                   (starts & m.params3) << 3;
        };
        // The guess, whether it covers exactly the marked bytes it leaves out, and whether
        // it holds only paint and skip commands.
        const std::uint64_t starts = marked & ~covered_by(marked);
        if ((marked & ~covered_by(starts)) == starts && (starts & ~m.params1) == 0) {
            // The parameters past the stretch: of its last command at most.
            const std::uint64_t beyond = (starts & m.params1) >> 63 | (starts & m.params2) >> 62 |
                                         (starts & m.params3) >> 61;
            reach = std::countr_one(beyond);
            last = i + 63 - std::countl_zero(starts);
            continue;
        }
        // Step by step otherwise.
        std::uint64_t from = ~std::uint64_t{0} << reach; // at and after the scan's position
        reach = 0;
        while (m.marked & from) {
            const std::uint64_t now = m.marked & from;
            const std::uint64_t covered = covered_by(now);
            // Marked bytes that begin a command other than paint1 to skip3: yyy and those of
            // length 0.
            const std::uint64_t other = now & ~m.params1 & ~covered;
            const std::uint64_t first = (now & covered) | other;
            if (first == 0) {
                // Every marked byte begins a command; only the last one can reach past the 64.
                const int top = 63 - std::countl_zero(now);
                const int end = top + gf_command_length[src[i + top]];
                if (end > 64) {
                    reach = end - 64;
                    last = i + top;
                }
                break;
            }
            const int at = std::countr_zero(first);
            int k; // the command at or around `at`
            if (other & (std::uint64_t{1} << at)) {
                if (gf_command_length[src[i + at]] == 0) return i + at;
                k = at; // yyy
            } else {
                // A parameter byte: of the last marked byte before it.
                k = 63 - std::countl_zero(now & ((std::uint64_t{1} << at) - 1));
            }
            const int next = k + gf_command_length[src[i + k]];
            if (next >= 64) {
                reach = next - 64;
                last = i + k;
                break;
            }
            from = ~std::uint64_t{0} << next;
        }
    }
    if (i + reach > fill) return last; // that command does not end by `fill`
    i += reach;
    while (i < fill) {
        const int n = gf_command_length[src[i]];
        if (n == 0 || i + n > fill) return i;
        i += n;
    }
    return i;
}

#if defined(GF_SCAN_AVX2)
__attribute__((target("avx2"), flatten)) inline int gf_scan_commands_avx2(const unsigned char *src,
                                                                          int i, int fill) {
    return gf_scan_commands_with<gf_block_masks_avx2>(src, i, fill);
}
#endif

inline int gf_scan_commands(const unsigned char *src, int i, int fill) {
#if defined(GF_SCAN_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return gf_scan_commands_avx2(src, i, fill);
#endif
    return gf_scan_commands_with<gf_block_masks>(src, i, fill);
}

// Moves whole commands from a reading file to a writing file, as `scan` finds them (a scan
// like font_scan_commands, called as scan(src, i, fill), over commands whose lengths
// `length` gives), and stops where that scan stops or at the end of the file. The bytes and what
// the input reads next are those of font_get_byte and font_put_byte byte by byte. Once the input's
// buffer is used up, the rest of the file is scanned through the input's views (font_view_at), and
// what they show goes to the output where it lies (font_gather): those bytes never pass through the
// input's buffer, and the runs of several characters go out with one write. Where the copy stops,
// the input's buffer takes a short look-ahead from the view. A run that stays within the input's
// buffer is copied into the output's.
template <class Scan>
inline void font_copy_commands(FontFile &in, FontFile &out,
                               const std::array<std::uint8_t, 256> &length, Scan scan) {
    while (in.buf_fill != 0) {
        const int start = in.buf_index;
        const int i = scan(in.buffer.get(), start, in.buf_fill);
        font_put_bytes(out, in.buffer.get() + start, i - start);
        in.buf_index = i;
        if (i < in.buf_fill) return;
        if (in.at_end) {
            font_refill(in); // the buffer is used up, as after its last font_get_byte
            return;
        }
        std::int64_t pos = in.base_count + in.buf_fill; // the file's next byte
        bool moved = false;
        while (font_view_at(in, pos)) {
            const unsigned char *view = in.view + (pos - in.view_at);
            const int shown = static_cast<int>(in.view_at + in.view_len - pos);
            const bool fresh = in.view_at == pos;
            const int end = scan(view, 0, shown);
            if (end >= font_gather_least)
                font_gather(in, out, view, end);
            else
                font_put_bytes(out, view, end);
            pos += end;
            moved = true;
            if (end == shown) continue;
            // The scan stopped at a command of length 0, or at one that does not end within
            // the view: that one is looked at again in a view that starts with it, unless
            // such a view already showed all the file has of it.
            if (length[view[end]] == 0 || (end == 0 && fresh)) break;
            in.drop_view();
        }
        if (moved) {
            font_resume_at(in, pos);
        } else {
            font_refill(in);
        }
    }
}
