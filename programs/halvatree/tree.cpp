// Installing split fonts in a TeX tree without ever touching a file this command did not
// write, each font whole or not at all.
#include "tree.h"

#include "host_process.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// An existing ls-R is replaced only when it begins with this line, and every ls-R written here
// starts with it.
const char *const ls_r_magic = "% ls-R -- filename database for kpathsea; do not change this line.";

// Returns "" when there is no slash, which ends the loops that climb a relative path:
// "fonts/vf/x.vf" gives "fonts/vf", then "fonts", then "".
std::string parent_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool read_stamp(const std::string &path, FileStamp &stamp) {
    std::string data;
    if (!fs_read(path, data)) return false;
    stamp = stamp_of(data);
    return true;
}

// Folders already walked, by identity: links may make a tree cyclic, and each folder is
// entered once, at the first path that reaches it.
using Walked = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// Records the folder's device and inode pair; false when the path is not a folder or the pair is
// already in walked.
bool first_visit(const std::string &dir, Walked &walked) {
    const PathInfo info = fs_info(dir);
    return info.is_dir && walked.insert({info.dev, info.ino}).second;
}

// Gathers the part of each file name before its first dot, so "ecrm101l.600pk" adds "ecrm101l";
// folders add nothing themselves. The state folder is skipped only at the top, and a folder that
// cannot be listed is passed over.
void collect_names(const std::string &dir, bool top, std::set<std::string> &names, Walked &walked) {
    std::vector<DirEntry> entries;
    if (!first_visit(dir, walked) || !fs_list(dir, entries)) return;
    for (const auto &e : entries) {
        if (top && e.name == ".halvatree") continue;
        if (e.is_dir)
            collect_names(dir + "/" + e.name, false, names, walked);
        else
            names.insert(e.name.substr(0, e.name.find('.')));
    }
}

// Writes "./REL:" followed by the folder's entries one a line, then each subfolder's block after a
// blank line, depth first.
void list_for_ls_r(const std::string &root, const std::string &rel, std::string &out,
                   Walked &walked) {
    std::vector<DirEntry> entries;
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    if (!first_visit(dir, walked) || !fs_list(dir, entries)) return;
    out += (rel.empty() ? std::string("./") : "./" + rel) + ":\n";
    std::vector<std::string> dirs;
    for (const auto &e : entries) {
        if (e.name[0] == '.') continue; // the command's own state and hidden files
        out += e.name + "\n";
        if (e.is_dir) dirs.push_back(e.name);
    }
    for (const auto &d : dirs) {
        std::string below;
        list_for_ls_r(root, rel.empty() ? d : rel + "/" + d, below, walked);
        // A folder skipped as already walked or unreadable gives an empty block, and then not even
        // its blank line is written.
        if (!below.empty()) out += "\n" + below;
    }
}

} // namespace

std::string vf_dir() {
    return "fonts/vf/halva/split";
}
std::string tfm_dir() {
    return "fonts/tfm/halva/split";
}
std::string pk_dir(const std::string &mode) {
    return "fonts/pk/" + mode + "/halva/split";
}

// Makes the root absolute first, since every later path and install's root_.size() comparison
// build on it. The steps run in order: make the tree and state folders, take the lock, clear
// leftovers, read the manifest.
bool Tree::open(const std::string &root, std::string &error) {
    root_ = fs_absolute(root);
    if (!fs_make_dirs(root_)) {
        error = "cannot make the tree " + root_ + ": " + sys_error_text();
        return false;
    }
    if (!fs_make_dirs(state_dir() + "/log")) {
        error = "cannot make " + state_dir() + ": " + sys_error_text();
        return false;
    }
    for (bool told = false;;) {
        // A positive result means the lock was taken, zero that another run holds it, a negative
        // one an error; the wait polls every 100 ms, says so once, and ends on a stop signal.
        const int locked = fs_try_lock(state_dir() + "/lock");
        if (locked > 0) break;
        if (locked < 0) {
            error = "cannot lock " + state_dir() + "/lock: " + sys_error_text();
            return false;
        }
        if (proc_stop_signal() != 0) {
            error = "stopped by a signal while waiting for the tree";
            return false;
        }
        if (!told) err_write("halvatree: waiting for another halvatree working on " + root_ + "\n");
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Under the lock no other run is working: every staging folder is a leftover.
    std::vector<DirEntry> entries;
    // stage-, manifest.new and ls-R.new are the names new_stage, save_manifest and write_ls_r use
    // for their work in progress.
    fs_list(state_dir(), entries);
    for (const auto &e : entries)
        if (e.name.rfind("stage-", 0) == 0 || e.name == "manifest.new" || e.name == "ls-R.new")
            fs_remove_tree(state_dir() + "/" + e.name);
    std::string text;
    const std::string path = state_dir() + "/manifest";
    // A missing manifest leaves manifest_ empty; a manifest with any line it cannot read stops the
    // run instead of being replaced.
    if (fs_info(path).exists) {
        int bad = 0;
        if (!fs_read(path, text)) {
            error = "cannot read " + path + ": " + sys_error_text();
            return false;
        }
        if (!parse_manifest(text, manifest_, bad)) {
            error = path + ", line " + std::to_string(bad) + ": not a record of halvatree";
            return false;
        }
    }
    return true;
}

// For example ecrm1000, ljfour and 600 give ".../log/ecrm1000-ljfour-600.log".
std::string Tree::log_path(const std::string &font, const std::string &mode, int dpi) const {
    return state_dir() + "/log/" + font + "-" + mode + "-" + std::to_string(dpi) + ".log";
}

std::string Tree::new_stage(const std::string &font) const {
    return fs_make_temp_dir(state_dir(), "stage-" + font + "-");
}

// Also adds the base names the manifest records, so the name of a piece whose file was deleted
// stays unavailable.
std::set<std::string> Tree::base_names() const {
    std::set<std::string> names;
    Walked walked;
    collect_names(root_, true, names, walked);
    for (const auto &[path, entry] : manifest_.files) {
        const auto slash = path.rfind('/');
        const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
        names.insert(base.substr(0, base.find('.')));
    }
    return names;
}

// True for an empty list. Each path must be recorded for this font and be a regular file, not a
// link, of the recorded size; the size check avoids hashing a file that cannot match. The mutex
// keeps install from changing manifest_ meanwhile.
bool Tree::intact(const std::string &font, const std::vector<std::string> &paths) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &rel : paths) {
        const auto it = manifest_.files.find(rel);
        if (it == manifest_.files.end() || it->second.first != font) return false;
        const PathInfo info = fs_info(root_ + "/" + rel);
        if (!info.is_file || info.is_link || info.size != it->second.second.size) return false;
        FileStamp stamp;
        if (!read_stamp(root_ + "/" + rel, stamp) || !(stamp == it->second.second)) return false;
    }
    return true;
}

// Works in three phases: checks that write nothing, then pending notes and renames, then the final
// manifest; a failure after the first rename undoes them all. changed reports whether any file was
// renamed into place; when every staged file equals what is there, none is, yet the made record is
// still saved.
bool Tree::install(const std::string &font, const PieceNames &pieces, const MadeRecord &made,
                   const std::vector<StagedFile> &files, const std::string &stage,
                   InstallFault fault, std::string &error, bool &changed) {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = false;
    struct Step {
        const StagedFile *file;
        FileStamp stamp;
        bool exists = false, same = false;
    };
    std::vector<Step> steps;
    // Every check comes before the first rename: a refusal leaves the tree untouched.
    for (const auto &f : files) {
        Step step{&f, {}};
        if (!read_stamp(f.staged, step.stamp)) {
            error = "cannot read " + f.staged + ": " + sys_error_text();
            return false;
        }
        // No folder on the way may be a link: it could lead out of the tree.
        for (std::string dir = parent_of(f.target); !dir.empty(); dir = parent_of(dir))
            if (fs_info(root_ + "/" + dir).is_link) {
                error = dir + " in the tree is a symbolic link; nothing is written through it";
                return false;
            }
        const std::string target = root_ + "/" + f.target;
        const PathInfo info = fs_info(target);
        // An existing target may only be replaced when it is a regular file recorded for this
        // font, as written or as pending, and still has the recorded content; same marks one
        // already equal to the staged file, which is then left untouched.
        if (info.exists) {
            // Ours: recorded for this font, as written or as pending.
            const auto it = manifest_.files.find(f.target);
            const auto pending = manifest_.pending.find(f.target);
            const bool recorded = it != manifest_.files.end() && it->second.first == font;
            const bool noted = pending != manifest_.pending.end() && pending->second.first == font;
            FileStamp now;
            if (info.is_link || !info.is_file || (!recorded && !noted)) {
                error = f.target + " is in the tree and was not written by halvatree for " + font +
                        "; it is left as it is";
                return false;
            }
            if (!read_stamp(target, now) || !((recorded && now == it->second.second) ||
                                              (noted && now == pending->second.second))) {
                error = f.target + " was changed since halvatree wrote it; it is left as it is";
                return false;
            }
            step.exists = true;
            step.same = now == step.stamp;
        }
        steps.push_back(step);
    }

    // The renames, each noted so that a failure can put everything back.
    struct Done {
        std::string target, backup; // backup: where the replaced file waits ("" for a new one)
    };
    std::vector<Done> done;
    std::vector<std::string> made_dirs;
    auto undo = [&]() {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->backup.empty())
                fs_remove(it->target);
            else
                fs_rename(it->backup, it->target);
        }
        for (auto it = made_dirs.rbegin(); it != made_dirs.rend(); ++it)
            fs_remove(*it); // only an empty folder goes
    };
    const Manifest before = manifest_;
    const auto undo_all = [&]() {
        undo();
        std::string ignored;
        save_manifest(before, ignored); // the pending notes go; were this to fail, they are
                                        // harmless: they only name files as ours
    };
    // The pending notes are saved before the first rename, so a run killed in between leaves the
    // new files named as this font's and the next run's checks accept them. Nothing is saved when
    // no file needs moving.
    if (std::any_of(steps.begin(), steps.end(), [](const Step &s) { return !s.same; })) {
        Manifest noted = manifest_;
        noted.pieces[font] = pieces;
        for (const auto &step : steps)
            if (!step.same) noted.pending[step.file->target] = {font, step.stamp};
        if (!save_manifest(noted, error)) return false;
    }
    int backups = 0;
    for (const auto &step : steps) {
        if (step.same) continue;
        const std::string target = root_ + "/" + step.file->target;
        // Note the folders this install makes, from the top down.
        std::vector<std::string> missing;
        // For a target whose parents exist only down to root/fonts, missing becomes root/fonts/pk,
        // root/fonts/pk/ljfour and so on, top first; undo walks made_dirs backwards and so removes
        // the deepest folder first.
        for (std::string dir = parent_of(target); dir.size() > root_.size() && !fs_info(dir).exists;
             dir = parent_of(dir))
            missing.insert(missing.begin(), dir);
        if (!fs_make_dirs(parent_of(target))) {
            error = "cannot make " + parent_of(step.file->target) + ": " + sys_error_text();
            undo_all();
            return false;
        }
        made_dirs.insert(made_dirs.end(), missing.begin(), missing.end());
        Done d{target, ""};
        if (step.exists) {
            // The replaced file is moved into the stage folder under a numbered name before the
            // new one arrives, so undo can put it back. It is noted before the second rename, so a
            // failure there still restores it; a new file is noted only after its rename, so undo
            // never removes a target it did not place.
            d.backup = stage + "/backup-" + std::to_string(backups++);
            if (!fs_rename(target, d.backup)) {
                error = "cannot move " + step.file->target + " aside: " + sys_error_text();
                undo_all();
                return false;
            }
            done.push_back(d);
            if (!fs_rename(step.file->staged, target)) {
                error = "cannot rename into " + step.file->target + ": " + sys_error_text();
                undo_all();
                return false;
            }
        } else {
            if (!fs_rename(step.file->staged, target)) {
                error = "cannot rename into " + step.file->target + ": " + sys_error_text();
                undo_all();
                return false;
            }
            done.push_back(d);
        }
        // Fault hooks: crash exits after one rename, leaving pending notes for the next run; stop
        // undoes everything and reports a failure.
        if (fault == InstallFault::crash) proc_exit(137, 0); // as if killed here
        if (fault == InstallFault::stop) {
            error = "install stopped after " + step.file->target + " (HALVATREE_FAULT)";
            undo_all();
            return false;
        }
    }

    // Built from the manifest before this install, so the pending notes saved above are dropped;
    // every staged file, unchanged ones included, is recorded with its staged stamp.
    Manifest next = before;
    next.pieces[font] = pieces;
    for (const auto &step : steps) {
        next.files[step.file->target] = {font, step.stamp};
        next.pending.erase(step.file->target);
    }
    next.made[made_key(made.font, made.mode, made.dpi)] = made;
    if (!save_manifest(next, error)) {
        undo_all();
        return false;
    }
    changed = !done.empty();
    return true;
}

// When the text would not change and the file exists, nothing is written. Otherwise the text goes
// to manifest.new and is renamed over the manifest rather than written in place; manifest_ changes
// only after success.
bool Tree::save_manifest(const Manifest &next, std::string &error) {
    const std::string text = format_manifest(next);
    if (text == format_manifest(manifest_) && fs_info(state_dir() + "/manifest").exists) {
        manifest_ = next;
        return true;
    }
    const std::string temp = state_dir() + "/manifest.new";
    fs_remove(temp);
    if (!fs_write_new(temp, text) || !fs_rename(temp, state_dir() + "/manifest")) {
        error = "cannot write " + state_dir() + "/manifest: " + sys_error_text();
        fs_remove(temp);
        return false;
    }
    manifest_ = next;
    return true;
}

// An existing ls-R is left alone when nothing was installed, and replaced only when it carries
// kpathsea's first line. The listing is made before a new ls-R exists, so its own name is added by
// hand.
bool Tree::write_ls_r(bool changed, std::string &error) {
    const std::string path = root_ + "/ls-R";
    const PathInfo info = fs_info(path);
    if (info.exists && !changed) return true;
    if (info.exists) {
        std::string old;
        if (!info.is_file || !fs_read(path, old) || old.rfind(ls_r_magic, 0) != 0) {
            error = "ls-R in the tree is not kpathsea's file database; it is left as it is";
            return false;
        }
    }
    std::string text = std::string(ls_r_magic) + "\n";
    // ls-R lists itself, as mktexlsr's does.
    std::string body;
    Walked walked;
    list_for_ls_r(root_, "", body, walked);
    if (!info.exists) {
        // Insert "ls-R" in the root's list at its place in byte order.
        std::size_t pos = body.find('\n') + 1;
        while (pos < body.size() && body[pos] != '\n') {
            const auto end = body.find('\n', pos);
            if (body.substr(pos, end - pos) > "ls-R") break;
            pos = end + 1;
        }
        body.insert(pos, "ls-R\n");
    }
    text += body;
    // Written beside the state files and renamed into place, as the manifest is; open removes a
    // leftover ls-R.new.
    const std::string temp = state_dir() + "/ls-R.new";
    fs_remove(temp);
    if (!fs_write_new(temp, text) || !fs_rename(temp, path)) {
        error = "cannot write " + path + ": " + sys_error_text();
        fs_remove(temp);
        return false;
    }
    return true;
}
