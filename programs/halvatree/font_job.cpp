// Making, splitting and installing one font through child processes.
#include "font_job.h"

#include "host_process.h"
#include "tfm_codes.h"

#include <chrono>

namespace {

// The halva programs see no configuration of the user's: their split map and TFM file
// are the ones in the folder they run in.
std::vector<std::string> program_env() {
    // The programs find the split map and TFM file only in their working folder; the three
    // sanitizer option variables are passed through when set, since the child gets no other
    // inherited environment.
    std::vector<std::string> env = {"VFFONTS=.", "TFMFONTS=."};
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        std::string value;
        if (env_get(name, value)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// `log` is a reference, so a Step must not outlive the log path it was made from; `error` keeps
// only the reason of the latest failed run or need.
struct Step {
    const std::string &log;
    std::string error;

    // Runs a tool in `cwd`, its output appended to the log; false with the reason.
    bool run(const std::string &what, std::vector<std::string> argv, const std::string &cwd,
             bool own_program, std::vector<std::string> env = {}) {
        ChildCommand child;
        child.argv = std::move(argv);
        child.cwd = cwd;
        child.log_path = log;
        child.env = std::move(env);
        // For Halvaret, Halvine and Halvora any `env` from the caller is dropped and the parent's
        // environment is not inherited: the child sees only program_env.
        if (own_program) {
            child.inherit_env = false;
            child.env = program_env();
        }
        const ChildResult r = proc_run(child);
        if (r.status == 0) return true;
        // Exit status 127 is read as a tool that could not be started at all, any other nonzero
        // status as a failure of the tool itself.
        error = what + (r.status == 127 ? " could not be started"
                                        : " failed (exit status " + std::to_string(r.status) + ")");
        return false;
    }

    bool need(const std::string &path, const std::string &what) {
        if (fs_info(path).is_file) return true;
        // With no slash in `path`, rfind gives npos and npos + 1 wraps to 0, so the whole path is
        // named.
        error = what + " wrote no " + path.substr(path.rfind('/') + 1);
        return false;
    }
};

std::string dpi_text(const Toolbox &tools) {
    return std::to_string(tools.dpi);
}

} // namespace

// The order is relied on: run_font_job pairs staged files with targets[0] to targets[4] by
// position, and with targets[5] only when this list has six entries.
std::vector<std::string> font_targets(const FontWork &work, const Toolbox &tools) {
    std::vector<std::string> targets = {
        vf_dir() + "/" + work.font + ".vf",
        tfm_dir() + "/" + work.pieces.lower + ".tfm",
        tfm_dir() + "/" + work.pieces.upper + ".tfm",
        pk_dir(tools.mode) + "/" + work.pieces.lower + "." + dpi_text(tools) + "pk",
        pk_dir(tools.mode) + "/" + work.pieces.upper + "." + dpi_text(tools) + "pk",
    };
    // A font that the installation has only as a METAFONT source gets its TFM file too.
    if (work.tfm_path.empty()) targets.push_back(tfm_dir() + "/" + work.font + ".tfm");
    return targets;
}

int mode_base_dpi(const Toolbox &tools, const std::string &scratch) {
    ChildCommand child;
    // A name that is no mode leaves METAFONT's mode unknown (mode_setup would fall back to
    // proof mode); it is caught before mode_setup.
    child.argv = {tools.mf, "\\mode:=" + tools.mode +
                                ";if unknown mode:message\"NOMODE\" else:mode_setup;"
                                "message\"BDPI= \"&decimal round pixels_per_inch fi;end."};
    child.cwd = scratch;
    child.capture_stdout = true;
    const ChildResult r = proc_run(child);
    // The output is scanned for the digits after the six characters "BDPI= ", so "BDPI= 600" gives
    // 600; the NOMODE message has no marker, so an unknown mode gives 0.
    const auto at = r.output.find("BDPI= ");
    if (r.status != 0 || at == std::string::npos) return 0;
    int dpi = 0;
    for (std::size_t i = at + 6; i < r.output.size() && r.output[i] >= '0' && r.output[i] <= '9';
         ++i)
        dpi = dpi * 10 + (r.output[i] - '0');
    return dpi > 0 && dpi <= 32768 ? dpi : 0;
}

void run_font_job(FontWork &work, const Toolbox &tools, Tree &tree, InstallFault fault,
                  bool &changed) {
    const auto start = std::chrono::steady_clock::now();
    changed = false;
    // The log is removed first because each tool appends to it, so it holds only this run's
    // output.
    const std::string log = tree.log_path(work.font, tools.mode, tools.dpi);
    fs_remove(log);
    Step step{log, ""};
    const std::string stage = tree.new_stage(work.font);
    // Every outcome, success included, ends here: the staging folder is removed and the elapsed
    // time recorded.
    auto finish = [&](Outcome outcome, const std::string &message) {
        work.outcome = outcome;
        work.message = message;
        if (!stage.empty()) fs_remove_tree(stage);
        work.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // An empty stage also tells finish that there is no folder to remove.
    if (stage.empty()) return finish(Outcome::failed, "cannot make a staging folder in the tree");
    const std::string mf_dir = stage + "/mf", split = stage + "/split";
    if (!fs_make_dirs(mf_dir) || !fs_make_dirs(split))
        return finish(Outcome::failed, "cannot make a staging folder: " + sys_error_text());
    const std::string bitmap = split + (tools.use_gf ? "/src.gf" : "/src.pk");
    const std::string see_log = "; see " + log;

    // The bitmap at the mode and resolution, and the TFM file of a font known only by its
    // source, come from METAFONT when the installation has none.
    if (work.bitmap_path.empty() || work.tfm_path.empty()) {
        const std::string gf = mf_dir + "/" + work.font + "." + dpi_text(tools) + "gf";
        // METAFONT runs in the staging folder: the folder where kpsewhich found the source
        // (the current one, say) goes ahead of its search path, so it reads that source.
        std::string inputs;
        env_get("MFINPUTS", inputs);
        // The folder is cut after the last slash of the source path; the current MFINPUTS follows
        // it, so the usual search path is still searched after that folder.
        const std::string source_dir =
            fs_absolute(work.mf_path.substr(0, work.mf_path.rfind('/') + 1));
        // mag is dpi over the mode's base resolution, so 1200 dpi at a 600 dpi mode asks METAFONT
        // for "1200/600".
        if (!step.run("METAFONT",
                      {tools.mf, "\\mode:=" + tools.mode + "; mag:=" + dpi_text(tools) + "/" +
                                     std::to_string(tools.base_dpi) + "; nonstopmode; input " +
                                     work.font},
                      mf_dir, false, {"MFINPUTS=" + source_dir + ":" + inputs}) ||
            !step.need(gf, "METAFONT"))
            return finish(Outcome::failed, step.error + see_log);
        // When the installation already has the bitmap, METAFONT ran only for the TFM file and its
        // GF file is left unused.
        if (work.bitmap_path.empty()) {
            if (tools.use_gf) {
                if (!fs_rename(gf, bitmap))
                    return finish(Outcome::failed, "cannot move the GF file: " + sys_error_text());
            } else if (!step.run("gftopk", {tools.gftopk, gf, bitmap}, mf_dir, false) ||
                       !step.need(bitmap, "gftopk")) {
                return finish(Outcome::failed, step.error + see_log);
            }
        }
    }
    // A bitmap from the installation is copied, never moved, into the split folder under the fixed
    // name src.
    if (!work.bitmap_path.empty() && !fs_copy(work.bitmap_path, bitmap))
        return finish(Outcome::failed, "cannot copy " + work.bitmap_path + ": " + sys_error_text());

    // Without a TFM file from the installation, METAFONT's own output in the mf folder is read.
    const std::string tfm =
        work.tfm_path.empty() ? mf_dir + "/" + work.font + ".tfm" : work.tfm_path;
    std::string tfm_bytes;
    if (!fs_read(tfm, tfm_bytes))
        return finish(Outcome::failed, "METAFONT wrote no TFM file" + see_log);
    CodeCounts counts;
    if (!count_tfm_codes(tfm_bytes, counts))
        return finish(Outcome::failed, "the TFM file " + tfm + " is damaged");
    // A font with nothing above 127 is skipped here even after METAFONT made it, before any
    // splitting program runs.
    if (counts.above == 0) return finish(Outcome::skipped, "no character above 127");
    // Halvaret is given the input name "src", so the TFM file must be in the split folder under
    // that name; it then writes src.vf beside the two piece TFM files.
    if (!fs_write_new(split + "/src.tfm", tfm_bytes))
        return finish(Outcome::failed, "cannot copy the TFM file: " + sys_error_text());

    const std::string &lo = work.pieces.lower, &hi = work.pieces.upper;
    if (!step.run("Halvaret", {tools.halvaret, "src", lo, hi, "./"}, split, true) ||
        !step.need(split + "/src.vf", "Halvaret") ||
        !step.need(split + "/" + lo + ".tfm", "Halvaret") ||
        !step.need(split + "/" + hi + ".tfm", "Halvaret"))
        return finish(Outcome::failed, step.error + see_log);
    // With GF, Halvora splits the GF file and gftopk turns each piece into PK; otherwise Halvine
    // writes the piece PK files directly; both roads are checked for the PK files below.
    if (tools.use_gf) {
        if (!step.run("Halvora", {tools.halvora, "src", "./"}, split, true))
            return finish(Outcome::failed, step.error + see_log);
        for (const auto &piece : {lo, hi})
            if (!step.need(split + "/" + piece + ".gf", "Halvora") ||
                !step.run("gftopk", {tools.gftopk, piece + ".gf", piece + ".pk"}, split, false))
                return finish(Outcome::failed, step.error + see_log);
    } else if (!step.run("Halvine", {tools.halvine, "src", "./"}, split, true)) {
        return finish(Outcome::failed, step.error + see_log);
    }
    for (const auto &piece : {lo, hi})
        if (!step.need(split + "/" + piece + ".pk", tools.use_gf ? "gftopk" : "Halvine"))
            return finish(Outcome::failed, step.error + see_log);

    // The signal is checked once more before installing: a stopped font installs nothing, while an
    // install already begun runs to its end.
    if (proc_stop_signal() != 0) return finish(Outcome::failed, "stopped by a signal");
    const std::vector<std::string> targets = font_targets(work, tools);
    // Each staged file sits at the same position as its target in font_targets.
    std::vector<StagedFile> files = {
        {split + "/src.vf", targets[0]},         {split + "/" + lo + ".tfm", targets[1]},
        {split + "/" + hi + ".tfm", targets[2]}, {split + "/" + lo + ".pk", targets[3]},
        {split + "/" + hi + ".pk", targets[4]},
    };
    // The sixth target, the font's own TFM file, exists only when the installation had none.
    if (targets.size() > 5) files.push_back({split + "/src.tfm", targets[5]});
    const MadeRecord made{work.font, tools.mode, tools.dpi, work.source};
    std::string error;
    if (!tree.install(work.font, work.pieces, made, files, stage, fault, error, changed))
        return finish(Outcome::failed, error);
    finish(Outcome::split, "");
}
