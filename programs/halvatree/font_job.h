// One font's road from the TeX installation to a staging folder in the tree: its bitmap
// found or made with METAFONT and gftopk, its TFM split by Halvaret and its bitmap by
// Halvine (or by Halvora and gftopk), every tool a child process whose output goes to the
// font's log.
#pragma once

#include "manifest.h"
#include "tree.h"

#include <string>
#include <vector>

// The programs and tools a run uses, as full paths, and what it makes.
struct Toolbox {
    std::string kpsewhich, mf, gftopk;
    std::string halvaret, halvine, halvora;
    std::string mode;
    int dpi = 0;
    int base_dpi = 0; // the mode's own resolution: METAFONT's mag is dpi / base_dpi
    bool use_gf = false;
};

enum class Outcome { pending, split, up_to_date, skipped, failed };

struct FontWork {
    std::string font;
    std::string tfm_path, mf_path; // found by kpsewhich outside the tree ("" when not)
    std::string bitmap_path;       // a PK (or, with --gf, a GF) at the mode and resolution
    FileStamp source;
    PieceNames pieces;
    Outcome outcome = Outcome::pending;
    std::string message; // the reason of a failure or skip
    double seconds = 0;
};

// The tree paths a font's split writes at one mode and resolution.
std::vector<std::string> font_targets(const FontWork &work, const Toolbox &tools);

// Makes, splits and installs one font; sets its outcome and message. `changed` tells
// whether a file of the tree changed.
void run_font_job(FontWork &work, const Toolbox &tools, Tree &tree, InstallFault fault,
                  bool &changed);

// Asks METAFONT for a mode's resolution in a scratch folder; 0 when the mode is unknown.
int mode_base_dpi(const Toolbox &tools, const std::string &scratch);
