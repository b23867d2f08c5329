// The tree's manifest: what halvatree wrote in the tree, so that it replaces only its own
// files, knows the pieces it named, and sees at once that a font is already complete.
// Kept as text in TREE/.halvatree/manifest, one record a line:
//   pieces FONT LOWER UPPER              the piece names given to FONT
//   file FONT PATH SIZE HASH             a file written for FONT (PATH from the tree's root)
//   pending FONT PATH SIZE HASH          a file about to be renamed into place for FONT: a
//                                        run killed during an install leaves it, and the
//                                        next run takes it as its own
//   made FONT MODE DPI SIZE HASH         FONT complete at MODE and DPI, made from the
//                                        source (its TFM, else its .mf) of that size and hash
// HASH is the 64-bit FNV-1a hash of the bytes, in 16 hexadecimal digits.
#pragma once

#include "naming.h"

#include <cstdint>
#include <map>
#include <string>

struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileStamp &) const = default;
};

struct MadeRecord {
    std::string font, mode;
    int dpi = 0;
    FileStamp source;
};

struct Manifest {
    std::map<std::string, PieceNames> pieces;                         // by font
    std::map<std::string, std::pair<std::string, FileStamp>> files;   // by path: font, stamp
    std::map<std::string, std::pair<std::string, FileStamp>> pending; // by path: font, stamp
    std::map<std::string, MadeRecord> made;                           // by "FONT MODE DPI"
};

std::uint64_t fnv1a64(const std::string &bytes);
FileStamp stamp_of(const std::string &bytes);
std::string made_key(const std::string &font, const std::string &mode, int dpi);

// Reads the text of a manifest; false (with the line number) on a line it cannot read.
bool parse_manifest(const std::string &text, Manifest &manifest, int &bad_line);
std::string format_manifest(const Manifest &manifest);
