// Command codes of the generic font (GF) format.
#pragma once

constexpr int gf_paint_0 = 0; // paint_0..paint_63: 0..63
constexpr int gf_paint1 = 64; // paint1..paint3: 64..66
constexpr int gf_boc = 67;
constexpr int gf_boc1 = 68;
constexpr int gf_eoc = 69;
constexpr int gf_skip0 = 70;
constexpr int gf_skip1 = 71;     // skip1..skip3: 71..73
constexpr int gf_new_row_0 = 74; // new_row_0..new_row_164: 74..238
constexpr int gf_xxx1 = 239;     // xxx1..xxx4: 239..242
constexpr int gf_xxx4 = 242;
constexpr int gf_yyy = 243;
constexpr int gf_no_op = 244;
constexpr int gf_char_loc = 245;
constexpr int gf_char_loc0 = 246;
constexpr int gf_pre = 247;
constexpr int gf_post = 248;
constexpr int gf_post_post = 249;
constexpr int gf_id_byte = 131;
constexpr int gf_fill_byte = 223; // pads the file after post_post to a multiple of 4
