// The run: the command line, the lookups in the TeX installation, the naming of pieces,
// the fonts made in parallel, the progress lines and the summary.
#include "halvatree.h"

#include "font_job.h"
#include "host_process.h"
#include "naming.h"
#include "options.h"
#include "tfm_codes.h"
#include "tree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr int exit_failed = 1; // a font failed
constexpr int exit_usage = 2;  // a bad command line or an unusable tree or installation

int usage_error(const std::string &message) {
    err_write("halvatree: " + message + "\nTry 'halvatree --help'.\n");
    return exit_usage;
}

int setup_error(const std::string &message) {
    err_write("halvatree: " + message + "\n");
    return exit_usage;
}

std::string base_name(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// kpsewhich with many names at once, each found one reported by its file name. Files in
// the tree itself count only when `tree_root` is empty. Nothing is made on the fly.
std::map<std::string, std::string> kpse_find(const Toolbox &tools, const std::string &tree_root,
                                             const std::vector<std::string> &names,
                                             const std::vector<std::string> &options) {
    std::map<std::string, std::string> found;
    if (names.empty()) return found;
    ChildCommand child;
    child.argv = {tools.kpsewhich, "-no-mktex=pk", "-no-mktex=tfm", "-no-mktex=mf"};
    child.argv.insert(child.argv.end(), options.begin(), options.end());
    child.argv.insert(child.argv.end(), names.begin(), names.end());
    child.capture_stdout = true;
    const ChildResult r = proc_run(child);
    std::size_t start = 0;
    while (start < r.output.size()) {
        auto end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        const std::string path = r.output.substr(start, end - start);
        start = end + 1;
        if (path.empty()) continue;
        if (!tree_root.empty() && fs_absolute(path).rfind(tree_root + "/", 0) == 0) continue;
        found.emplace(base_name(path), path);
    }
    return found;
}

std::string program_path(const std::string &dir, const std::string &own, const std::string &name) {
    if (!dir.empty()) return dir + "/" + name;
    // Beside halvatree when installed; in the build tree, in the program's own folder.
    std::string lower = name;
    for (auto &c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (fs_info(own + "/" + name).is_file) return own + "/" + name;
    return own + "/../" + lower + "/" + name;
}

std::string seconds_text(double s) {
    const long centis = static_cast<long>(s * 100 + 0.5);
    std::string frac = std::to_string(centis % 100);
    if (frac.size() < 2) frac = "0" + frac;
    return std::to_string(centis / 100) + "." + frac + " s";
}

// The progress lines, one per font as it ends, and on a terminal a bar below them.
class Progress {
  public:
    Progress(int total, bool terminal) : total_(total), terminal_(terminal) {}

    void report(const FontWork &w) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        std::string count = std::to_string(done_);
        count = std::string(std::to_string(total_).size() - count.size(), ' ') + count;
        std::string line = "[" + count + "/" + std::to_string(total_) + "] " + w.font + ": ";
        switch (w.outcome) {
        case Outcome::split:
            line += "split into " + w.pieces.lower + " + " + w.pieces.upper + " (" +
                    seconds_text(w.seconds) + ")";
            break;
        case Outcome::up_to_date:
            line += "up to date (" + w.pieces.lower + " + " + w.pieces.upper + ")";
            break;
        case Outcome::skipped:
            line += "skipped: " + w.message;
            break;
        default:
            line += "FAILED";
            break;
        }
        clear_bar();
        if (w.outcome == Outcome::failed)
            err_write("halvatree: " + w.font + ": " + w.message + "\n");
        out_write(line + "\n");
        draw_bar();
    }

    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        clear_bar();
    }

  private:
    void clear_bar() {
        if (terminal_ && drawn_) out_write("\r\033[K");
        drawn_ = false;
    }
    void draw_bar() {
        if (!terminal_ || done_ >= total_) return;
        const int width = std::max(10, std::min(50, terminal_columns() - 20));
        const int filled = width * done_ / total_;
        out_write("[" + std::string(static_cast<std::size_t>(filled), '#') +
                  std::string(static_cast<std::size_t>(width - filled), ' ') + "] " +
                  std::to_string(done_) + "/" + std::to_string(total_));
        drawn_ = true;
    }

    std::mutex mutex_;
    int total_, done_ = 0;
    bool terminal_, drawn_ = false;
};

// The tools and programs a run uses, and the mode's resolution; 0 or the exit status.
int set_up_tools(const TreeOptions &options, Toolbox &tools) {
    tools.mode = options.mode;
    tools.use_gf = options.use_gf;
    for (auto [tool, path] : {std::pair{"kpsewhich", &tools.kpsewhich}, std::pair{"mf", &tools.mf},
                              std::pair{"gftopk", &tools.gftopk}}) {
        *path = proc_find_program(tool);
        if (path->empty())
            return setup_error(std::string(tool) + " is not on the PATH (TeX's tools are needed)");
    }
    std::string programs = options.programs;
    if (programs.empty()) env_get("HALVATREE_PROGRAMS", programs);
    const std::string own = fs_own_dir();
    tools.halvaret = program_path(programs, own, "Halvaret");
    tools.halvine = program_path(programs, own, "Halvine");
    tools.halvora = program_path(programs, own, "Halvora");
    for (const auto *p : {&tools.halvaret, tools.use_gf ? &tools.halvora : &tools.halvine})
        if (!fs_info(*p).is_file) return setup_error("cannot find " + *p + " (see --programs)");
    return 0;
}

// Asks METAFONT for the mode's resolution, in the system's temporary folder: a run that
// finds every font up to date leaves the tree, its folders' times included, as it was.
int set_up_resolution(const TreeOptions &options, Toolbox &tools) {
    const std::string scratch = fs_make_temp_dir(fs_temp_root(), "halvatree-mode-");
    tools.base_dpi = scratch.empty() ? 0 : mode_base_dpi(tools, scratch);
    if (!scratch.empty()) fs_remove_tree(scratch);
    if (tools.base_dpi == 0) return setup_error("METAFONT does not know the mode " + tools.mode);
    tools.dpi = options.dpi != 0 ? options.dpi : tools.base_dpi;
    if (tools.dpi > tools.base_dpi * 150)
        return setup_error("--dpi " + std::to_string(tools.dpi) +
                           " is more than 150 times the mode's " + std::to_string(tools.base_dpi) +
                           " dpi, the most METAFONT makes");
    return 0;
}

void fail(FontWork &w, const std::string &message) {
    w.outcome = Outcome::failed;
    w.message = message;
}

// Finds each font's TFM file, METAFONT source and PK file at the mode and resolution, with
// one kpsewhich for all (its mode and resolution concern bitmaps alone); skips the fonts
// with nothing above 127, and those the tree has complete. Returns the fonts with work.
// A PK file is taken only from a folder of the mode: the search path's "." (the current
// folder) says nothing of the mode it was made for, and neither does a GF file's path, so
// with --gf the GF file always comes from METAFONT.
std::vector<FontWork *> find_fonts(std::vector<FontWork> &works, const Toolbox &tools,
                                   const Tree &tree) {
    const std::string ext = "." + std::to_string(tools.dpi) + "pk";
    std::vector<std::string> names;
    for (const auto &w : works)
        if (w.outcome == Outcome::pending) {
            names.push_back(w.font + ".tfm");
            names.push_back(w.font + ".mf");
            if (!tools.use_gf) names.push_back(w.font + ext);
        }
    const auto found = kpse_find(tools, tree.root(), names,
                                 {"-mode=" + tools.mode, "-dpi=" + std::to_string(tools.dpi)});
    auto path_of = [&](const std::string &file) {
        const auto it = found.find(file);
        if (it == found.end()) return std::string();
        const std::string &path = it->second;
        const bool bitmap =
            file.size() > ext.size() && file.substr(file.size() - ext.size()) == ext;
        const bool here = path.rfind("./", 0) == 0 && path.find('/', 2) == std::string::npos;
        return bitmap && here ? std::string() : path;
    };
    const Manifest &manifest = tree.manifest();
    std::vector<FontWork *> todo;
    for (auto &w : works) {
        if (w.outcome != Outcome::pending) continue;
        w.tfm_path = path_of(w.font + ".tfm");
        w.mf_path = path_of(w.font + ".mf");
        w.bitmap_path = path_of(w.font + ext);
        if (w.tfm_path.empty() && w.mf_path.empty()) {
            fail(w, "the TeX installation has no TFM file or METAFONT source of this name");
            continue;
        }
        std::string bytes;
        const std::string &source = w.tfm_path.empty() ? w.mf_path : w.tfm_path;
        if (!fs_read(source, bytes)) {
            fail(w, "cannot read " + source);
            continue;
        }
        w.source = stamp_of(bytes);
        if (!w.tfm_path.empty()) {
            CodeCounts counts;
            if (!count_tfm_codes(bytes, counts)) {
                fail(w, "the TFM file " + w.tfm_path + " is damaged");
                continue;
            }
            if (counts.above == 0) {
                w.outcome = Outcome::skipped;
                w.message = "no character above 127";
                continue;
            }
        }
        if (auto it = manifest.pieces.find(w.font); it != manifest.pieces.end()) {
            w.pieces = it->second;
            const auto made = manifest.made.find(made_key(w.font, tools.mode, tools.dpi));
            if (made != manifest.made.end() && made->second.source == w.source &&
                tree.intact(w.font, font_targets(w, tools))) {
                w.outcome = Outcome::up_to_date;
                continue;
            }
        }
        todo.push_back(&w);
    }
    return todo;
}

// Names the pieces of the fonts the tree has never had (see naming.h).
void name_pieces(const std::vector<FontWork *> &todo, const std::vector<FontWork> &works,
                 const Toolbox &tools, const Tree &tree) {
    std::vector<std::string> unnamed;
    for (auto *w : todo)
        if (w->pieces.lower.empty()) unnamed.push_back(w->font);
    if (unnamed.empty()) return;
    std::set<std::string> taken = tree.base_names();
    for (const auto &[font, p] : tree.manifest().pieces) {
        taken.insert(font);
        taken.insert(p.lower);
        taken.insert(p.upper);
    }
    for (const auto &w : works)
        taken.insert(w.font);
    const auto installed = [&](const std::vector<std::string> &candidates) {
        std::vector<std::string> files;
        for (const auto &name : candidates)
            for (const char *ext : {".tfm", ".vf", ".mf"})
                files.push_back(name + ext);
        // Here files in the tree count as well: every name there is taken.
        std::set<std::string> names;
        for (const auto &[file, path] : kpse_find(tools, "", files, {}))
            names.insert(file.substr(0, file.find('.')));
        return names;
    };
    const auto named = assign_piece_names(unnamed, taken, installed);
    for (auto *w : todo) {
        if (!w->pieces.lower.empty()) continue;
        if (auto it = named.find(w->font); it != named.end())
            w->pieces = it->second;
        else
            fail(*w, "no free piece name of 8 characters is left for this font");
    }
}

// The faults HALVATREE_FAULT injects for the tests: "FONT" stops that font's install after
// its first file (and undoes it), "FONT:crash" ends the process there.
std::map<std::string, InstallFault> fault_fonts() {
    std::map<std::string, InstallFault> faults;
    std::string text;
    if (!env_get("HALVATREE_FAULT", text)) return faults;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(at, end - at);
        const auto colon = item.find(':');
        const bool crash = colon != std::string::npos && item.substr(colon) == ":crash";
        faults[item.substr(0, colon)] = crash ? InstallFault::crash : InstallFault::stop;
        at = end + 1;
    }
    return faults;
}

// Makes the fonts, up to `jobs` at once; true when a file of the tree changed.
bool run_jobs(const std::vector<FontWork *> &todo, int jobs, const Toolbox &tools, Tree &tree,
              Progress &progress) {
    std::vector<FontWork *> work;
    for (auto *w : todo)
        if (w->outcome == Outcome::pending) work.push_back(w);
    const std::map<std::string, InstallFault> faults = fault_fonts();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> changed{false};
    auto worker = [&]() {
        for (std::size_t i; (i = next++) < work.size();) {
            FontWork &w = *work[i];
            bool font_changed = false;
            if (proc_stop_signal() == 0)
                run_font_job(w, tools, tree,
                             faults.count(w.font) ? faults.at(w.font) : InstallFault::none,
                             font_changed);
            // A font not begun, or whose tool was stopped, failed because of the signal.
            if (proc_stop_signal() != 0 &&
                (w.outcome == Outcome::pending || w.outcome == Outcome::failed))
                fail(w, "stopped by a signal");
            if (font_changed) changed = true;
            progress.report(w);
        }
    };
    const int threads = std::min<int>(jobs, static_cast<int>(work.size()));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    if (!work.empty()) worker();
    for (auto &t : pool)
        t.join();
    return changed;
}

} // namespace

int halvatree_main(const std::vector<std::string> &args) {
    const auto start = std::chrono::steady_clock::now();
    TreeOptions options;
    std::string error;
    if (!parse_options(args, options, error)) return usage_error(error);
    if (options.help) {
        out_write(halvatree_help());
        return 0;
    }
    if (options.version) {
        out_write(halvatree_version());
        return 0;
    }
    for (const auto &list : options.lists) {
        std::string text;
        if (!fs_read(list, text)) return usage_error("cannot read the font list " + list);
        add_font_list(text, options);
    }
    if (options.tree.empty()) return usage_error("no tree given (--tree DIR)");
    if (options.fonts.empty()) return usage_error("no font named");
    Toolbox tools;
    if (const int status = set_up_tools(options, tools); status != 0) return status;

    // Stop signals end no font halfway: they are taken by a thread of their own, which
    // stops the children; a font not yet installed then fails, an install runs to its end.
    proc_hold_stop_signals();
    std::thread([] { proc_wait_stop_signal(); }).detach();
    Tree tree;
    if (!tree.open(options.tree, error)) {
        if (proc_stop_signal() != 0) proc_exit(128 + proc_stop_signal(), proc_stop_signal());
        return setup_error(error);
    }
    if (const int status = set_up_resolution(options, tools); status != 0) return status;

    std::vector<FontWork> works;
    for (const auto &font : options.fonts) {
        works.push_back(FontWork{});
        works.back().font = font;
        if (!valid_font_name(font))
            fail(works.back(), "not a font name (1 to 64 lower-case letters, digits, - and _)");
    }
    const std::vector<FontWork *> todo = find_fonts(works, tools, tree);
    name_pieces(todo, works, tools, tree);

    // The fonts with nothing to do are reported at once, the others as they end.
    Progress progress(static_cast<int>(works.size()), out_is_terminal());
    for (const auto &w : works)
        if (w.outcome != Outcome::pending) progress.report(w);
    const bool changed =
        run_jobs(todo, options.jobs > 0 ? options.jobs : cpu_count(), tools, tree, progress);
    progress.finish();

    int failed = 0, split = 0, skipped = 0, current = 0;
    for (const auto &w : works) {
        failed += w.outcome == Outcome::failed;
        split += w.outcome == Outcome::split;
        skipped += w.outcome == Outcome::skipped;
        current += w.outcome == Outcome::up_to_date;
    }
    const bool ls_r_written = tree.write_ls_r(changed, error);
    if (!ls_r_written) err_write("halvatree: " + error + "\n");
    // The installed files, the manifest and ls-R reach the disk once, at the end, instead
    // of a flush for every file.
    if (changed) fs_sync_all(tree.root());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto fonts = [](int n) { return std::to_string(n) + (n == 1 ? " font" : " fonts"); };
    out_write("halvatree: " + fonts(split) + " split, " + std::to_string(current) +
              " up to date, " + std::to_string(skipped) + " skipped, " + std::to_string(failed) +
              " failed, in " + seconds_text(seconds) + " (" + tree.root() + ", " + tools.mode +
              ", " + std::to_string(tools.dpi) + " dpi)\n");
    if (proc_stop_signal() != 0) proc_exit(128 + proc_stop_signal(), proc_stop_signal());
    return failed > 0 || !ls_r_written ? exit_failed : 0;
}
