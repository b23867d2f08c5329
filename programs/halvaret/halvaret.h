// Halvaret: splits a TFM font at code 128 into two TFM pieces and a VF file that joins
// them again as the whole font.
#pragma once

#include "font_file.h"
#include "front_end.h"
#include "halva.h"
#include "host.h"
#include "run_scope.h"

#include <cstdint>
#include <string_view>

// What the reading of the input TFM leaves for the pieces and the VF file.
struct TfmInfo {
    std::int32_t check_sum = 0;         // header word 0, as read
    std::int32_t design_size = 0;       // header word 1, as read
    std::uint8_t width_index[256] = {}; // per code; 0 for codes outside bc..ec
    std::int32_t width_count = 0;       // nw
    std::int32_t widths[256] = {};      // the width words, signed; entry 0 is 0
    std::int32_t low_count = 0, high_count = 0;
    std::int32_t low_first = 0, low_last = 0;
    std::int32_t high_first = 0, high_last = 0;
};

// The TFM reading of the run that is going on (see HalvaretRun).
inline TfmInfo *tfm = nullptr;

// A code exists when its width index is not 0.
inline bool code_exists(int c) {
    return tfm->width_index[c] != 0;
}

// The piece writer's state: the name line of the half being named and the pieces written.
struct PieceWriter {
    NameLine name; // the name line of the half being named
    std::int32_t piece_count = 0;
    std::int32_t piece_check_sum = 0; // of the last piece written
};

// The piece writing of the run that is going on (see HalvaretRun).
inline PieceWriter *pw = nullptr;

// Halvaret's own state for the length of a run: what the TFM reading leaves and the
// piece writer's.
struct HalvaretRun {
    RunObject<TfmInfo, tfm> tfm_info;
    RunObject<PieceWriter, pw> pieces;
};

inline constexpr std::string_view vf_comment = "Halvaret " HALVA_VERSION " output";

// The whole run: builds its state, starts up, reads the TFM and writes the outputs; ends
// with exit code 0 or a fatal stop.
void halvaret_main();

// Starts the library and takes the input and output names; stops with the usage line
// when no input name is given. The run's state (ProgramRun, HalvaretRun) is built first.
void halvaret_start_up();

// Reads and checks the input TFM, fills `tfm` and reports the character counts.
void read_tfm();
[[noreturn]] void bad_tfm();

// Piece names from the command line or the console.
// The name of piece n (1 lower, 2 upper) from the command line or the console.
void get_piece_name(int n, int first, int last);

// Writes the piece of input codes first..last, renumbered by subtracting offset.
void write_piece(int first, int last, int offset);

// Creates the VF file, named after the input, in the output directory.
void create_vf(FontFile &vf_out);
void write_vf();
