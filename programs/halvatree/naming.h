// The names of a split font's two pieces. Drivers and older systems look a font up by a
// name of at most 8 characters, and a piece that has the name of another font shadows it
// (or gives a later font an earlier one's glyphs), so the names are chosen here and checked
// against everything that could clash.
//
// The rule: a font's pieces are KEY + "l" (codes 0-127) and KEY + "h" (codes 128-255),
// where KEY is the first of these candidates whose two piece names are both free:
//   0.  the font's letters and digits, cut to their first 7 (ecrm1000 -> ecrm100);
//   n.  their first 5 followed by n written as two base-36 digits, n = 1 ... 1295
//       (ecrm1 + 01 -> ecrm101l).
// A name is free when no other font of the tree's manifest or of this run uses it as a
// piece, when it is not the name of a font in this run, nor the base name of any file in
// the tree, and when the TeX installation finds no TFM, VF or METAFONT source of that
// name. Fonts are named in byte order of their names, so two fonts that want the same
// key always get the same answer; a font named once keeps its pieces (the manifest
// records them) at every later run, resolution and mode.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct PieceNames {
    std::string lower, upper;
    bool operator==(const PieceNames &) const = default;
};

constexpr int max_key_attempt = 36 * 36 - 1;

// The key of candidate `attempt` for a font ("" when the font has no letter or digit).
std::string piece_key(const std::string &font, int attempt);
PieceNames pieces_of_key(const std::string &key);

// Asks the TeX installation which of the names it knows as fonts; one call for many.
using InstalledLookup = std::function<std::set<std::string>(const std::vector<std::string> &)>;

// Names the pieces of `fonts` (each once). `taken` holds every name that is not free for
// any of them. Fonts for which no candidate is free are left out of the result.
std::map<std::string, PieceNames> assign_piece_names(const std::vector<std::string> &fonts,
                                                     std::set<std::string> taken,
                                                     const InstalledLookup &installed);
