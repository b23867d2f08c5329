// Layout of the TeX font metric (TFM) file as far as the splitter reads and writes it.
#pragma once

// The first six words hold twelve 16-bit sizes: lf, lh, bc, ec, nw, nh, nd, ni, nl, nk,
// ne, np, two to a word, upper half first.
constexpr int tfm_size_words = 6;
// Header words the splitter uses: word 0 the check sum, word 1 the design size.
constexpr int tfm_header_check_sum = 0;
constexpr int tfm_header_design_size = 1;
constexpr int tfm_min_header_words = 2;
// Character codes and width indices of one font lie in 0..255.
constexpr int tfm_max_code = 255;
constexpr int tfm_max_widths = 256;
// Every 16-bit size is at most 32767, so the upper byte of each half is at most 127.
constexpr int tfm_max_high_byte = 127;
// A width or fix_word of magnitude below 16 design sizes has the first byte 0 or 255.
constexpr int tfm_negative_byte = 255;
