// Command codes of the virtual font (VF) format.
#pragma once

constexpr int vf_set_char_0 = 0;
constexpr int vf_set1 = 128;      // set1..set4: 128..131
constexpr int vf_fnt_num_0 = 171; // fnt_num_0..fnt_num_63: 171..234
constexpr int vf_fnt_num_1 = 172;
constexpr int vf_fnt1 = 235;      // fnt1..fnt4: 235..238
constexpr int vf_long_char = 242; // short_char0..short_char241: 0..241
constexpr int vf_fnt_def1 = 243;  // fnt_def1..fnt_def4: 243..246
constexpr int vf_pre = 247;
constexpr int vf_post = 248;
constexpr int vf_id_byte = 202;

// The scaled size 1.0 of a local font: every font_def of a split map has it.
constexpr int vf_unit_scale = 1 << 20;
