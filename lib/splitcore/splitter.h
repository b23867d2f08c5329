// The core shared by the GF and PK splitters: the program texts, the splitter state, the
// big-endian readers of the split map and the input font, and the writers that send the
// same bytes to one output or to all of them.
#pragma once

#include "font_fields.h"
#include "font_file.h"
#include "front_end.h"
#include "run_scope.h"

#include <cstdint>
#include <string_view>

// The start-up texts that the splitters share: their split map is the VF file of the
// input's name, searched along VFfonts, and their outputs go to one directory.
constexpr std::string_view split_map_path_var = "VFfonts";
constexpr std::string_view split_map_default_path = ".;~fonts\\vf\\*\\*;%vf\\*\\*";
constexpr std::string_view splitter_about =
    "Split map: the VF file of the same name; outputs: one file per local font.\n"
    "Every output is written in the output directory.\n";

// What differs between the two splitters; each program passes its own.
struct SplitterProgram {
    ProgramInfo info;           // the start-up texts, "This is Halvora, ..."
    const char *bad_input;      // " Bad GF file! (use GFtype for details)"
    const char *comment_prefix; // 24 characters, "Halvora 1.1 output from "
    const char *out_ext;        // 9 characters, ".gf      "
    const char *kind_word;      // "GF"
    void (*split_pass)();       // split_gf_file or split_pk_file
};

constexpr std::int32_t max_outputs = 4;

// The specials ahead of one character (GF) or packet (PK): kept in order while their
// bytes (command, length and data bytes) total less than special_capacity; the special
// that reaches it and every later one ahead of the same character are dropped.
constexpr int special_capacity = 2000;

struct SpecialsBuffer {
    std::uint8_t buf[special_capacity] = {};
    int len = 0;  // bytes stored, 0..special_capacity
    int kept = 0; // bytes of complete specials to be written, below special_capacity
};

// The state of one split, built by the run and ended with it (run_splitter holds it on its
// stack, so a fatal stop ends it too). The outputs are declared after the input and end
// before it: an output that holds runs of the input's view writes nothing and lets go of
// them before the view is dropped.
struct Splitter {
    explicit Splitter(const SplitterProgram &program_in);
    Splitter(const Splitter &) = delete;
    Splitter &operator=(const Splitter &) = delete;

    const SplitterProgram *program;
    FontFile vf_file;
    FontFile font_files[5]; // 0: the input font; 1..4: the outputs
    std::int8_t local_font_count = 0;
    std::int8_t cur_output = 0; // 0: every output created so far
    std::int8_t out_first[5] = {1, 1, 2, 3, 4};
    std::int8_t out_last[5] = {0, 1, 2, 3, 4};
    char out_ext[10] = {};              // 9 characters and a terminator
    std::uint8_t out_ext_code[10] = {}; // indexed 1..9
    std::int8_t out_ext_len = 3;
    std::int32_t font_num[5] = {};      // slot 0: the sentinel of find_local_font
    std::int32_t font_checksum[5] = {}; // slot 0: the split map's own
    std::int32_t design_size = 0;
    std::int32_t char_width[256] = {};
    std::int8_t char_target[256] = {};
    std::uint8_t char_code[256] = {};
    char comment_prefix[25] = {}; // 24 characters and a terminator
    SpecialsBuffer specials;
};

// The split that is running: set while its SplitRun lives.
inline Splitter *sp = nullptr;

// A split's state for the length of a run: SplitRun split(program).
using SplitRun = RunObject<Splitter, sp>;

// Settles the outputs' extension from the program's and the input's name.
void setup_output_ext();

[[noreturn]] void stop_fatal();
[[noreturn]] void bad_vf();
[[noreturn]] void bad_input_font();
// Writes a blank and "Bad VF file: can't handle " + reason, then stop_fatal.
[[noreturn]] void cant_handle_vf(const char *reason);
// Writes a blank, "Bad GF file: can't handle " (PK in Halvine) and the reason, then
// stop_fatal; with a code, the code follows the reason in decimal.
[[noreturn]] void cant_handle_input(const char *reason);
[[noreturn]] void cant_handle_input(const char *reason, int code);

void open_vf();
void open_input_font();
// Creates the output of local font sp->local_font_count under `name`.
void open_output(std::string_view name);

std::int32_t find_local_font(std::int32_t k);

void clear_specials();
// Stores one special whose command byte has been read: with 1 to 4 length bytes, those
// and that many data bytes (xxx1..xxx4); with none, the four parameter bytes (yyy).
// Data beyond the buffer's room is read and dropped, never held.
void collect_special(int command, int length_bytes);
// The kept specials to every output that cur_output addresses.
void write_kept_specials();

// Shifts the next input byte into a length read most significant first and returns the
// byte. A value that already exceeds 0x7FFFFF would reach 2^31: bad input.
int shift_in_length_byte(std::int32_t &length);
// Reads `count` bytes of the input font and drops them; the end of the file inside them
// is bad input.
void skip_input_bytes(std::int64_t count);

// The start of both passes: opens the input font, checks its first two bytes (the pre
// command and the format's identification byte), writes them to every output and rewrites
// the comment behind them.
void split_preamble_start(int pre_command, int id_byte);

// The comment of an input font's preamble, read after its identification byte, becomes
// every output's comment behind comment_prefix; the console line "GF file: '...'" (PK in
// Halvine) shows it without its leading blanks.
void rewrite_comment();

// ---- Readers: only the one-byte readers test for the end of the file; the others read
// on with the zeros that a file delivers past its end.

inline std::int32_t vf_byte() {
    if (font_eof(sp->vf_file)) bad_vf();
    return font_get_byte(sp->vf_file);
}
inline std::int32_t vf_pair() {
    return static_cast<std::int32_t>(font_get_unsigned(sp->vf_file, 2));
}
inline std::int32_t vf_trio() {
    return static_cast<std::int32_t>(font_get_unsigned(sp->vf_file, 3));
}
inline std::int32_t vf_quad() {
    return font_get_signed(sp->vf_file, 4);
}

inline std::int32_t in_byte() {
    if (font_eof(sp->font_files[0])) bad_input_font();
    return font_get_byte(sp->font_files[0]);
}
inline std::int32_t in_trio() {
    return static_cast<std::int32_t>(font_get_unsigned(sp->font_files[0], 3));
}
inline std::int32_t in_quad() {
    return font_get_signed(sp->font_files[0], 4);
}

// ---- Writers: every output that cur_output addresses, in increasing order.

inline void out_byte(std::int32_t v) {
    const int t = sp->cur_output;
    for (int i = sp->out_first[t]; i <= sp->out_last[t]; ++i)
        font_put_byte(sp->font_files[i], v & 0xFF);
}
inline void out_quad(std::int32_t v) {
    const int t = sp->cur_output;
    for (int i = sp->out_first[t]; i <= sp->out_last[t]; ++i)
        font_put_field(sp->font_files[i], 4, v);
}
inline void out_trio(std::int32_t v) {
    const int t = sp->cur_output;
    for (int i = sp->out_first[t]; i <= sp->out_last[t]; ++i)
        font_put_field(sp->font_files[i], 3, v);
}
