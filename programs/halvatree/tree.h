// The TeX tree halvatree installs into: its layout, its manifest and lock, the staging
// folders, the install of one font as a whole (with its undoing), and the tree's ls-R.
#pragma once

#include "manifest.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

// Where the files of a split font go, below the tree's root (TDS: supplier "halva",
// typeface "split").
std::string vf_dir();
std::string tfm_dir();
std::string pk_dir(const std::string &mode);

// A fault injected into an install, for the tests (HALVATREE_FAULT).
enum class InstallFault { none, stop, crash };

// A file made in a staging folder and the place in the tree it is meant for.
struct StagedFile {
    std::string staged; // full path
    std::string target; // path from the tree's root
};

class Tree {
  public:
    // Makes the tree's root and TREE/.halvatree when missing, takes the lock (waiting, with
    // one line on standard error, while another halvatree works on the same tree; a stop
    // signal ends the wait), reads the manifest and removes the staging folders a killed
    // run left behind. False with a one-line reason.
    bool open(const std::string &root, std::string &error);

    const std::string &root() const { return root_; }
    std::string state_dir() const { return root_ + "/.halvatree"; }
    std::string log_path(const std::string &font, const std::string &mode, int dpi) const;
    // A new private staging folder in the tree; "" on failure.
    std::string new_stage(const std::string &font) const;

    const Manifest &manifest() const { return manifest_; }
    // The base name (before the first ".") of every file in the tree, outside
    // TREE/.halvatree; names of the manifest's files are included.
    std::set<std::string> base_names() const;
    // True when every file is on disk as the manifest records it for `font`.
    bool intact(const std::string &font, const std::vector<std::string> &paths) const;

    // Installs the staged files of one font, all or none: every target must be missing or
    // a file this command wrote for this font and left unchanged. The manifest first notes
    // the files as pending, so that a run killed among the renames leaves only files the
    // next run takes as its own; then the files are renamed into place, and the manifest
    // records them, the pieces and the made record. Any failure puts back what was there.
    // `fault` stops the install after its first rename, undoing it or (crash) ending the
    // process there, as a test of both. `changed` tells whether a file of the tree changed.
    bool install(const std::string &font, const PieceNames &pieces, const MadeRecord &made,
                 const std::vector<StagedFile> &files, const std::string &stage, InstallFault fault,
                 std::string &error, bool &changed);

    // Writes the tree's ls-R (kpathsea's file database) when a file changed, or when it is
    // missing. An ls-R that is not such a database is left alone (false with a reason).
    bool write_ls_r(bool changed, std::string &error);

  private:
    bool save_manifest(const Manifest &next, std::string &error);

    std::string root_;
    Manifest manifest_;
    mutable std::mutex mutex_;
};
