// Command codes of the packed font (PK) format.
#pragma once

constexpr int pk_xxx1 = 240; // xxx1..xxx4: 240..243, a special of 1 to 4 length bytes
constexpr int pk_yyy = 244;  // a special of four parameter bytes
constexpr int pk_post = 245;
constexpr int pk_no_op = 246;
constexpr int pk_pre = 247;
constexpr int pk_id = 89; // the identification byte that follows pk_pre

// A flag byte below pk_xxx1 starts a character packet; its three low bits give the form
// of the packet's preamble.
constexpr int pk_first_command = pk_xxx1;
constexpr int pk_form_mask = 7;
constexpr int pk_extended_short_form = 4; // forms 4..6; 0..3 are the short form
constexpr int pk_long_form = 7;
