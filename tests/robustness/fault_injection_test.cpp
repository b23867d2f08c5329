// Faults from outside, injected through the real programs run as processes: a full disk
// (a file-size limit), outputs on devices, inputs that cannot be opened or read, output
// directories that cannot be used, a standard output that is closed, full or has lost its
// reader, damaged inputs, a console that ends and a SIGTERM at a prompt. Each run must end
// with its message and exit code, write nothing to standard error, and leave the whole
// directory as it was: the outputs of an earlier run keep their bytes, new names do not
// appear, and no temporary stays behind.
#include "host.h"
#include "test_support.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string to_string(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// How the run is disturbed beyond its files and standard output.
struct Limits {
    long file_size = -1;      // a file-size limit in bytes (-1: none)
    std::string term_at_text; // a signal once standard output shows this, the console held open
    int signal = SIGTERM;
};

// Runs a program in `cwd` with standard input `input` and standard output as `mode` says.
ProcessResult run_with(const std::string &program, const std::vector<std::string> &args,
                       const fs::path &cwd, StdoutTo mode, const std::string &input = "",
                       const Limits &limits = {}) {
    RunOptions options;
    options.input = input;
    options.cwd = cwd.string();
    options.output = mode;
    options.file_size_limit = limits.file_size;
    options.term_at_text = limits.term_at_text;
    options.signal_at_text = limits.signal;
    return run_process(program, args, options);
}

std::string last_line(const std::string &text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

enum class Program { halvaret, halvora, halvine };

std::string exe_of(Program p) {
    switch (p) {
    case Program::halvaret:
        return HALVARET_EXE;
    case Program::halvora:
#ifdef HALVORA_EXE
        return HALVORA_EXE;
#else
        return "";
#endif
    case Program::halvine:
#ifdef HALVINE_EXE
        return HALVINE_EXE;
#else
        return "";
#endif
    }
    return "";
}

// The input's extension and the name of the output that the fault is put on.
const char *ext_of(Program p) {
    return p == Program::halvaret ? ".tfm" : p == Program::halvora ? ".gf" : ".pk";
}

// The command line of a run that goes well: every output in "out".
std::vector<std::string> standard_args(Program p) {
    if (p == Program::halvaret) return {"font", "fontlo", "fonthi", "out/"};
    return {"font", "out/"};
}

using Prepare = std::function<void(const fs::path &dir)>;

struct FaultCase {
    std::string what;
    Program program;
    std::vector<std::string> args;
    Prepare prepare; // puts the fault in place in the case's directory
    StdoutTo mode;
    int code;
    std::string message;      // the last line of standard output, when it is a file
    std::string console = ""; // standard input
    Limits limits = {};
};

void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.what;
}

// The outputs of a run with standard_args, under "out".
std::vector<std::string> outputs_of(Program p) {
    switch (p) {
    case Program::halvaret:
        return {"font.vf", "fontlo.tfm", "fonthi.tfm"};
    case Program::halvora:
        return {"fontlo.gf", "fonthi.gf"};
    case Program::halvine:
        return {"fontlo.pk", "fonthi.pk"};
    }
    return {};
}

// The files of every case: ecrm1000 made by METAFONT at 72 dpi as font.tfm, font.gf and
// font.pk, and the split map font.vf that Halvaret writes for the pieces fontlo and fonthi.
// Made once for all the tests of this file.
const fs::path &font_dir() {
    static const std::unique_ptr<TempDir> fonts = [] {
        auto dir = std::make_unique<TempDir>(false);
        const fs::path d = dir->path();
        run_process("mf", {"\\mode=localfont; mag:=72/600; nonstopmode; input ecrm1000"}, "",
                    d.string());
        run_process("gftopk", {"ecrm1000.72gf", "font.pk"}, "", d.string());
        std::error_code ec;
        fs::rename(d / "ecrm1000.tfm", d / "font.tfm", ec);
        fs::rename(d / "ecrm1000.72gf", d / "font.gf", ec);
        run_process(HALVARET_EXE, {"font", "fontlo", "fonthi"}, "", d.string());
        for (const char *name : {"fontlo.tfm", "fonthi.tfm", "ecrm1000.log"})
            fs::remove(d / name, ec);
        return dir;
    }();
    return fonts->path();
}

// A directory holding the four font files and an output directory "out", with the outputs
// of an earlier run of `p` when `earlier` is set.
void lay_out(const fs::path &dir, Program p, bool earlier) {
    for (const char *name : {"font.tfm", "font.gf", "font.pk", "font.vf"}) {
        ASSERT_TRUE(fs::exists(font_dir() / name))
            << "fixture " << name << " (METAFONT, gftopk, Halvaret)";
        fs::copy_file(font_dir() / name, dir / name);
    }
    fs::create_directory(dir / "out");
    if (earlier)
        for (const std::string &name : outputs_of(p))
            write_text(dir / "out" / name, "earlier " + name);
}

// Each case runs twice: into an empty output directory, and into one that holds the outputs
// of an earlier run (files with known bytes), which must survive.
class FaultInjection : public ::testing::TestWithParam<std::tuple<FaultCase, bool>> {};

TEST_P(FaultInjection, EndsWithItsMessageAndLeavesEverythingAsItWas) {
    const auto &[c, earlier] = GetParam();
    const std::string exe = exe_of(c.program);
    if (exe.empty()) GTEST_SKIP() << "program not built";

    TempDir dir(false);
    lay_out(dir.path(), c.program, earlier);
    c.prepare(dir.path());
    const auto before = snapshot(dir.path(), "");
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = run_with(exe, c.args, dir.path(), c.mode, c.console, c.limits);
    // No open waits: a FIFO is refused at once.
    if (c.limits.term_at_text.empty()) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    EXPECT_EQ(run.exit_code, c.code) << run.output;
    EXPECT_EQ(run.errors, "");
    if (c.mode == StdoutTo::file) {
        EXPECT_EQ(last_line(run.output), c.message) << run.output;
    }
    // The snapshot holds hidden names too: a temporary left behind shows as a new entry.
    EXPECT_EQ(snapshot(dir.path(), ""), before) << "the directory changed";
}

void make_dir(const fs::path &p) {
    fs::create_directory(p);
}
void link_to(const fs::path &link, const fs::path &target) {
    fs::remove(link);
    fs::create_symlink(target, link);
}
// Keeps the first `size` bytes of a file.
void cut_file(const fs::path &p, std::uintmax_t size) {
    fs::resize_file(p, size);
}

// The cases every program shares, for one program.
std::vector<FaultCase> cases_for(Program p, const std::string &name,
                                 const std::string &first_output) {
    const std::vector<std::string> args = standard_args(p);
    const std::string ext = ext_of(p);
    const std::string input = std::string("font") + ext;
    auto with_out = [&](const std::string &out) {
        std::vector<std::string> a = args;
        a.back() = out;
        return a;
    };
    // Piece names on the console when standard output is closed: Halvaret's run then never
    // waits.
    const std::string names = p == Program::halvaret ? "fontlo\nfonthi\n" : "";
    std::vector<FaultCase> cs = {
        {name + ": a full disk (a file-size limit)", p, args, [](const fs::path &) {},
         StdoutTo::file, EFBIG, "Runtime error " + std::to_string(EFBIG), "", Limits{1024, ""}},
        {name + ": an output name that is a link to a device", p, args,
         [=](const fs::path &d) { link_to(d / "out" / first_output, "/dev/full"); }, StdoutTo::file,
         4, "! Unable to open output file out/" + first_output},
        {name + ": an output name that is a FIFO", p, args,
         [=](const fs::path &d) {
             fs::remove(d / "out" / first_output);
             ::mkfifo((d / "out" / first_output).c_str(), 0600);
         },
         StdoutTo::file, 4, "! Unable to open output file out/" + first_output},
        {name + ": an output name that is a hard link to the input", p, args,
         [=](const fs::path &d) {
             fs::remove(d / "out" / first_output);
             fs::create_hard_link(d / input, d / "out" / first_output);
         },
         StdoutTo::file, 4, "! Unable to open output file out/" + first_output},
        {name + ": the input is a directory", p, args,
         [=](const fs::path &d) {
             fs::remove(d / input);
             make_dir(d / input);
         },
         StdoutTo::file, 4, "! File " + input + " not found"},
        {name + ": the input is a FIFO", p, args,
         [=](const fs::path &d) {
             fs::remove(d / input);
             ::mkfifo((d / input).c_str(), 0600);
         },
         StdoutTo::file, 4, "! File " + input + " not found"},
        {name + ": the input gives a read error", p, args,
         [=](const fs::path &d) { link_to(d / input, "/proc/self/mem"); }, StdoutTo::file, EIO,
         "Runtime error " + std::to_string(EIO)},
        {name + ": the output directory does not exist", p, with_out("nosuch/"),
         [](const fs::path &) {}, StdoutTo::file, 4,
         "! Unable to open output file nosuch/" + first_output},
        {name + ": the output directory is a regular file", p, with_out("afile/"),
         [](const fs::path &d) { write_text(d / "afile", "keep"); }, StdoutTo::file, 4,
         "! Unable to open output file afile/" + first_output},
        {name + ": standard output closed", p, args, [](const fs::path &) {}, StdoutTo::closed,
         EBADF, "", names},
        {name + ": standard output a pipe without reader", p, args, [](const fs::path &) {},
         StdoutTo::broken_pipe, EPIPE, "", names},
        {name + ": standard output on a full device", p, args, [](const fs::path &) {},
         StdoutTo::full_device, 101, "", names},
    };
    if (p != Program::halvaret) {
        const std::string kind = p == Program::halvora ? "GF" : "PK";
        const std::string bad_input = " Bad " + kind + " file! (use " + kind + "type for details)";
        cs.push_back({name + ": the split map is a directory", p, args,
                      [](const fs::path &d) {
                          fs::remove(d / "font.vf");
                          make_dir(d / "font.vf");
                      },
                      StdoutTo::file, 4, "! File font.vf not found"});
        cs.push_back({name + ": the split map is a FIFO", p, args,
                      [](const fs::path &d) {
                          fs::remove(d / "font.vf");
                          ::mkfifo((d / "font.vf").c_str(), 0600);
                      },
                      StdoutTo::file, 4, "! File font.vf not found"});
        cs.push_back({name + ": an output name that is a link to the split map", p, args,
                      [=](const fs::path &d) { link_to(d / "out" / first_output, "../font.vf"); },
                      StdoutTo::file, 4, "! Unable to open output file out/" + first_output});
        cs.push_back({name + ": the split map gives a read error", p, args,
                      [](const fs::path &d) { link_to(d / "font.vf", "/proc/self/mem"); },
                      StdoutTo::file, EIO, "Runtime error " + std::to_string(EIO)});
        // The outputs exist from the local font definitions on; the packets are cut.
        cs.push_back({name + ": the split map is refused after the outputs were created", p, args,
                      [](const fs::path &d) { cut_file(d / "font.vf", 200); }, StdoutTo::file, 4,
                      " Bad VF file! (use VFtoVP for details)"});
        // The name METAFONT gives, read whole.
        cs.push_back({name + ": the input font is missing",
                      p,
                      {"font.72" + ext.substr(1), "out/"},
                      [](const fs::path &) {},
                      StdoutTo::file,
                      4,
                      "! File font.72" + ext.substr(1) + " not found"});
        cs.push_back({name + ": the input font ends in the middle", p, args,
                      [=](const fs::path &d) { cut_file(d / input, 1000); }, StdoutTo::file, 4,
                      bad_input});
    }
    return cs;
}

std::vector<FaultCase> all_cases() {
    std::vector<FaultCase> cs = cases_for(Program::halvaret, "Halvaret", "font.vf");
    cs.push_back({"Halvaret: a piece name that is a FIFO", Program::halvaret,
                  standard_args(Program::halvaret),
                  [](const fs::path &d) {
                      fs::remove(d / "out" / "fonthi.tfm");
                      ::mkfifo((d / "out" / "fonthi.tfm").c_str(), 0600);
                  },
                  StdoutTo::file, 4, "! Unable to open output file out/fonthi.tfm"});
    cs.push_back({"Halvaret: the second piece name is the first",
                  Program::halvaret,
                  {"font", "fontlo", "fontlo", "out/"},
                  [](const fs::path &) {},
                  StdoutTo::file,
                  4,
                  "! Unable to open output file out/fontlo.tfm"});
    cs.push_back({"Halvaret: the console ends at the second piece name",
                  Program::halvaret,
                  {"font", "", "", "out/"},
                  [](const fs::path &) {},
                  StdoutTo::file,
                  4,
                  "! No more console input: the name of a TFM piece is missing",
                  "fontlo\n"});
    cs.push_back({"Halvaret: SIGTERM while the second piece name is asked",
                  Program::halvaret,
                  {"font", "", "", "out/"},
                  [](const fs::path &) {},
                  StdoutTo::file,
                  128 + SIGTERM,
                  "TFM file name for characters 128-255: ",
                  "fontlo\n",
                  Limits{-1, "characters 128-255: "}});
    // With the piece names asked on the console, standard output is written while the
    // VF file is open: it must never take the closed output's place.
    cs.push_back({"Halvaret: standard output closed while piece names are asked",
                  Program::halvaret,
                  {"font", "", "", "out/"},
                  [](const fs::path &) {},
                  StdoutTo::closed,
                  EBADF,
                  ""});
    for (const FaultCase &c : cases_for(Program::halvora, "Halvora", "fontlo.gf"))
        cs.push_back(c);
    for (const FaultCase &c : cases_for(Program::halvine, "Halvine", "fontlo.pk"))
        cs.push_back(c);
    return cs;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(all_cases()), ::testing::Bool()),
                         [](const auto &info) {
                             std::string name = std::get<0>(info.param).what +
                                                (std::get<1>(info.param) ? "_earlier" : "_new");
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Runs `p` with the standard arguments in `dir`, expecting success.
void run_ok(Program p, const fs::path &dir) {
    const ProcessResult r = run_with(exe_of(p), standard_args(p), dir, StdoutTo::file);
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

bool has_temporary(const fs::path &dir) {
    for (const std::string &name : files_in(dir))
        if (name[0] == '.') return true;
    return false;
}

class OutputRules : public ::testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        if (exe_of(GetParam()).empty()) GTEST_SKIP() << "program not built";
        lay_out(expected.path(), GetParam(), false);
        run_ok(GetParam(), expected.path());
    }
    // The outputs of an undisturbed run.
    Bytes expected_output(const std::string &name) const {
        return read_file(expected.path() / "out" / name);
    }
    TempDir expected{false};
};

// A texmf.cnf that is a FIFO is passed over at once, as a missing one is.
TEST_P(OutputRules, ConfigurationFileThatIsAFifoIsPassedOver) {
    TempDir dir(false);
    lay_out(dir.path(), GetParam(), false);
    ASSERT_EQ(::mkfifo((dir.path() / "texmf.cnf").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    run_ok(GetParam(), dir.path());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    for (const std::string &name : outputs_of(GetParam()))
        EXPECT_EQ(read_file(dir.path() / "out" / name), expected_output(name)) << name;
}

// An output name that is a symbolic link: the link stays and its target gets the new file,
// whether the target existed or not.
TEST_P(OutputRules, SymbolicLinkOutputReplacesItsTarget) {
    TempDir dir(false);
    lay_out(dir.path(), GetParam(), false);
    fs::create_directory(dir.path() / "keep");
    const std::vector<std::string> outputs = outputs_of(GetParam());
    write_text(dir.path() / "keep" / outputs[0], "earlier");
    for (const std::string &name : outputs)
        fs::create_symlink("../keep/" + name, dir.path() / "out" / name);
    run_ok(GetParam(), dir.path());
    for (const std::string &name : outputs) {
        EXPECT_TRUE(fs::is_symlink(dir.path() / "out" / name)) << name;
        EXPECT_EQ(read_file(dir.path() / "keep" / name), expected_output(name)) << name;
    }
    EXPECT_FALSE(has_temporary(dir.path() / "out"));
    EXPECT_FALSE(has_temporary(dir.path() / "keep"));
}

// A replaced output keeps the permission bits of the file it replaces; a new one gets
// 0666 less the umask.
TEST_P(OutputRules, PermissionBitsOfTheReplacedFileStay) {
    TempDir dir(false);
    lay_out(dir.path(), GetParam(), false);
    const std::vector<std::string> outputs = outputs_of(GetParam());
    write_text(dir.path() / "out" / outputs[0], "earlier");
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(dir.path() / "out" / outputs[0], kept);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    run_ok(GetParam(), dir.path());
    EXPECT_EQ(fs::status(dir.path() / "out" / outputs[0]).permissions(), kept);
    EXPECT_EQ(static_cast<mode_t>(fs::status(dir.path() / "out" / outputs[1]).permissions()),
              0666 & ~mask);
}

// Two runs on the same font at once each write temporaries of their own: both succeed and
// the outputs are whole.
TEST_P(OutputRules, TwoRunsAtOnceLeaveWholeOutputs) {
    TempDir dir(false);
    lay_out(dir.path(), GetParam(), false);
    for (int round = 0; round < 5; ++round) {
        std::thread other([&] { run_ok(GetParam(), dir.path()); });
        run_ok(GetParam(), dir.path());
        other.join();
        for (const std::string &name : outputs_of(GetParam()))
            EXPECT_EQ(read_file(dir.path() / "out" / name), expected_output(name)) << name;
        EXPECT_FALSE(has_temporary(dir.path() / "out"));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputRules,
                         ::testing::Values(Program::halvaret, Program::halvora, Program::halvine),
                         [](const auto &info) {
                             return info.param == Program::halvaret  ? "Halvaret"
                                    : info.param == Program::halvora ? "Halvora"
                                                                     : "Halvine";
                         });

} // namespace

// ---- The commit is all or nothing, through the host's seam.

namespace {

// Three outputs in one folder: a.tfm replaces an earlier file, b.tfm is a new name, c.vf
// replaces an earlier file and takes its name last.
const char *const seam_names[] = {"a.tfm", "b.tfm", "c.vf"};

struct SeamState {
    fs::path dir;
    OutputStep step = OutputStep::folder_opened;
    int index = -1;
    int error = 0;  // what the step fails with
    int signal = 0; // what the step raises
};
SeamState seam;

int seam_hook(OutputStep step, int index) {
    if (step != seam.step || index != seam.index) return 0;
    if (seam.signal != 0) ::kill(::getpid(), seam.signal);
    return seam.error;
}

// Creates and writes the three outputs, leaving them temporaries.
void write_seam_outputs_uncommitted() {
    for (int i = 0; i < 3; ++i) {
        const int fd = host_create_output((seam.dir / seam_names[i]).string(), i == 2);
        if (fd < 0) {
            con_line("refused");
            stop_program(exit_fatal);
        }
        const std::string text = std::string("new ") + seam_names[i];
        host_write(fd, reinterpret_cast<const unsigned char *>(text.data()), text.size());
        host_close(fd);
    }
}

void write_seam_outputs() {
    write_seam_outputs_uncommitted();
}

// The folder with the earlier files of the seam's outputs.
void lay_out_seam(const fs::path &dir) {
    write_text(dir / "a.tfm", "earlier a.tfm");
    write_text(dir / "c.vf", "earlier c.vf");
    write_text(dir / "other", "not an output");
}

std::map<std::string, std::string> all_new() {
    std::map<std::string, std::string> entries = {{"other", "file not an output"}};
    for (const char *name : seam_names)
        entries[name] = std::string("file new ") + name;
    return entries;
}

struct CommitFault {
    const char *what;
    OutputStep step;
    int index;
    int error;
};

void PrintTo(const CommitFault &c, std::ostream *os) {
    *os << c.what;
}

class CommitAllOrNothing : public ::testing::TestWithParam<CommitFault> {
  protected:
    void TearDown() override { host_set_output_step_hook(nullptr); }
};

// A step of the commit that fails puts back every name already replaced, removes every
// name that did not exist, and leaves no hidden name: the folder is as before the run.
TEST_P(CommitAllOrNothing, AFailedStepLeavesTheFolderAsItWas) {
    const CommitFault &c = GetParam();
    TempDir dir(false);
    lay_out_seam(dir.path());
    const auto before = snapshot(dir.path(), "");
    seam = SeamState{dir.path(), c.step, c.index, c.error, 0};
    host_set_output_step_hook(seam_hook);
    const int code = host_run_in_memory(HostSetup{}, write_seam_outputs);
    EXPECT_EQ(code, c.error);
    EXPECT_EQ(host_take_output(), "Runtime error " + std::to_string(c.error) + "\n");
    EXPECT_EQ(snapshot(dir.path(), ""), before);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CommitAllOrNothing,
    ::testing::Values(
        CommitFault{"first earlier file kept", OutputStep::commit_keep, 0, EIO},
        CommitFault{"first rename", OutputStep::commit_rename, 0, EPERM},
        CommitFault{"rename to a new name after one replaced", OutputStep::commit_rename, 1, EXDEV},
        CommitFault{"last earlier file kept after two", OutputStep::commit_keep, 2, EROFS},
        CommitFault{"last rename after two", OutputStep::commit_rename, 2, EISDIR}),
    [](const auto &info) {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(CommitAllOrNothing, EveryStepSucceedingLeavesOnlyTheNewFiles) {
    TempDir dir(false);
    lay_out_seam(dir.path());
    seam = SeamState{dir.path()};
    EXPECT_EQ(host_run_in_memory(HostSetup{}, write_seam_outputs), 0);
    EXPECT_EQ(host_take_output(), "");
    EXPECT_EQ(snapshot(dir.path(), ""), all_new());
}

// An attribute of an earlier file that cannot be carried over refuses its name: the
// earlier file stays, and so do the others.
TEST(CommitAllOrNothing, AnAttributeThatCannotBeCarriedOverRefusesTheName) {
    TempDir dir(false);
    lay_out_seam(dir.path());
    const auto before = snapshot(dir.path(), "");
    seam = SeamState{dir.path(), OutputStep::attributes_copied, 2, EPERM, 0};
    host_set_output_step_hook(seam_hook);
    EXPECT_EQ(host_run_in_memory(HostSetup{}, write_seam_outputs), exit_fatal);
    host_set_output_step_hook(nullptr);
    EXPECT_EQ(host_take_output(), "refused\n");
    EXPECT_EQ(snapshot(dir.path(), ""), before);
}

// ---- A stop signal at each step of creating a temporary, through the seam.

const int stop_signals_tested[] = {SIGINT,  SIGHUP,    SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2,
                                   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, 0 /* SIGRTMIN */};

struct SignalCase {
    OutputStep step;
    int index;
    int signal;
    bool committed; // the signal comes while the outputs take their names: they all do
};

void PrintTo(const SignalCase &c, std::ostream *os) {
    *os << "step " << static_cast<int>(c.step) << " of output " << c.index << ", signal "
        << c.signal;
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    for (int sig : stop_signals_tested) {
        if (sig == 0) sig = SIGRTMIN;
        for (OutputStep step :
             {OutputStep::folder_opened, OutputStep::signals_held, OutputStep::temp_opened,
              OutputStep::temp_registered, OutputStep::attributes_copied})
            cases.push_back({step, 2, sig, false});
        cases.push_back({OutputStep::temp_opened, 0, sig, false});
        cases.push_back({OutputStep::commit_keep, 0, sig, true});
        cases.push_back({OutputStep::commit_rename, 2, sig, true});
    }
    return cases;
}

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

// The run is a process of its own (a fork that runs the seam's outputs through
// run_program, with the program's signal handlers), which the signal ends.
TEST_P(StopSignal, AtEachStepOfATemporaryLeavesNoTemporary) {
    const SignalCase &c = GetParam();
    TempDir dir(false);
    lay_out_seam(dir.path());
    const auto before = snapshot(dir.path(), "");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        seam = SeamState{dir.path(), c.step, c.index, 0, c.signal};
        host_set_output_step_hook(seam_hook);
        char name[] = "seam";
        char *argv[] = {name, nullptr};
        ::_exit(run_program(1, argv, write_seam_outputs));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(snapshot(dir.path(), ""), c.committed ? all_new() : before);
}

INSTANTIATE_TEST_SUITE_P(Steps, StopSignal, ::testing::ValuesIn(signal_cases()));

// ---- What the user protected stays protected, with the real programs.

bool run_quietly(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Sets or clears a file attribute of chattr ("i": immutable, "a": append only).
bool file_attribute(const fs::path &p, const std::string &flag, bool on) {
    return run_quietly("chattr " + std::string(on ? "+" : "-") + flag + " '" + p.string() + "'");
}

struct ProtectCase {
    const char *what;
    Program program;
    const char *flag; // chattr's letter, or "" for a file read-only to the user who runs
};

void PrintTo(const ProtectCase &c, std::ostream *os) {
    *os << c.what;
}

class ProtectedEarlierOutput : public ::testing::TestWithParam<ProtectCase> {};

// The second output's earlier file cannot be opened for writing: the run is refused where
// that output is created, and every earlier file (the first output's too) stays.
TEST_P(ProtectedEarlierOutput, IsRefusedAtCreateTimeAndEverythingStays) {
    const ProtectCase &c = GetParam();
    const std::string exe = exe_of(c.program);
    if (exe.empty()) GTEST_SKIP() << "program not built";
    TempDir dir(false);
    lay_out(dir.path(), c.program, true);
    const std::vector<std::string> outputs = outputs_of(c.program);
    const std::string target = outputs.back();
    const fs::path target_path = dir.path() / "out" / target;
    std::string program = exe;
    std::vector<std::string> args = standard_args(c.program);
    if (*c.flag != '\0') {
        if (!file_attribute(target_path, c.flag, true))
            GTEST_SKIP() << "chattr +" << c.flag << " is not possible here";
    } else {
        fs::permissions(target_path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (::geteuid() == 0) {
            // The superuser writes anything: the run goes as a user without rights.
            if (!run_quietly("setpriv --reuid=65534 --regid=65534 --clear-groups true"))
                GTEST_SKIP() << "no other user to run as";
            fs::permissions(dir.path(), fs::perms::all);
            fs::permissions(dir.path() / "out", fs::perms::all);
            for (const std::string &name : outputs)
                if (name != target) fs::permissions(dir.path() / "out" / name, fs::perms::all);
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
            program = "setpriv";
        }
    }
    const auto before = snapshot(dir.path(), "");
    const ProcessResult run = run_with(program, args, dir.path(), StdoutTo::file);
    if (*c.flag != '\0') file_attribute(target_path, c.flag, false);
    EXPECT_EQ(run.exit_code, 4) << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(last_line(run.output), "! Unable to open output file out/" + target);
    EXPECT_EQ(snapshot(dir.path(), ""), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectedEarlierOutput,
    ::testing::Values(ProtectCase{"Halvaret_immutable", Program::halvaret, "i"},
                      ProtectCase{"Halvora_immutable", Program::halvora, "i"},
                      ProtectCase{"Halvine_immutable", Program::halvine, "i"},
                      ProtectCase{"Halvaret_append_only", Program::halvaret, "a"},
                      ProtectCase{"Halvaret_read_only", Program::halvaret, ""},
                      ProtectCase{"Halvine_read_only", Program::halvine, ""}),
    [](const auto &info) { return std::string(info.param.what); });

// The superuser keeps its rights: a read-only earlier file is replaced, as the superuser's
// open for writing would have written it, and keeps its permission bits.
TEST_P(OutputRules, SuperuserReplacesAReadOnlyFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "not the superuser";
    TempDir dir(false);
    lay_out(dir.path(), GetParam(), true);
    const std::string name = outputs_of(GetParam()).back();
    fs::permissions(dir.path() / "out" / name, fs::perms::owner_read);
    run_ok(GetParam(), dir.path());
    EXPECT_EQ(read_file(dir.path() / "out" / name), expected_output(name));
    EXPECT_EQ(fs::status(dir.path() / "out" / name).permissions(), fs::perms::owner_read);
    EXPECT_FALSE(has_temporary(dir.path() / "out"));
}

// A replaced file keeps its extended attributes and its access control list.
TEST_P(OutputRules, ExtendedAttributesAndAccessListStay) {
    TempDir dir(false);
    lay_out(dir.path(), GetParam(), true);
    const std::string name = outputs_of(GetParam()).front();
    const std::string path = (dir.path() / "out" / name).string();
    const std::string user_value = "kept by the replacement";
    // An access list in the system's form: version 2, then (tag, permissions, id) entries
    // for the owner, the user 65534, the group, the mask and the others.
    const unsigned char acl[] = {2,    0,    0,    0,    1,    0,    6,    0,    0xff, 0xff, 0xff,
                                 0xff, 2,    0,    4,    0,    0xfe, 0xff, 0,    0,    4,    0,
                                 4,    0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,    4,    0,    0xff,
                                 0xff, 0xff, 0xff, 0x20, 0,    4,    0,    0xff, 0xff, 0xff, 0xff};
    if (::setxattr(path.c_str(), "user.halva", user_value.data(), user_value.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "extended attributes or access lists not supported here";
    run_ok(GetParam(), dir.path());
    EXPECT_EQ(read_file(path), expected_output(name));
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), "user.halva", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0), user_value);
    const ssize_t m = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(std::vector<unsigned char>(value, value + (m > 0 ? m : 0)),
              std::vector<unsigned char>(acl, acl + sizeof acl));
    EXPECT_FALSE(has_temporary(dir.path() / "out"));
}

// A shared folder with the sticky bit where the second output belongs to another user and
// is writable by all: the design's open would write it, but no rename may replace it. The
// commit fails at that name ("Runtime error 1", EPERM) and gives the first output's name
// its earlier file back, leaving no hidden name (not even a link to the other's file).
TEST(CommitAllOrNothing, StickyFolderWhereTheSecondOutputIsAnotherUsers) {
    if (exe_of(Program::halvine).empty()) GTEST_SKIP() << "program not built";
    if (::geteuid() != 0) GTEST_SKIP() << "needs two users: run as the superuser";
    if (!run_quietly("setpriv --reuid=65534 --regid=65534 --clear-groups true"))
        GTEST_SKIP() << "no other user to run as";
    TempDir dir(false);
    lay_out(dir.path(), Program::halvine, true);
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir.path() / "out", fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(::chown((dir.path() / "out" / "fontlo.pk").c_str(), 65534, 65534), 0);
    fs::permissions(dir.path() / "out" / "fonthi.pk",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    const auto before = snapshot(dir.path(), "");
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     exe_of(Program::halvine)};
    for (const std::string &a : standard_args(Program::halvine))
        args.push_back(a);
    const ProcessResult run = run_with("setpriv", args, dir.path(), StdoutTo::file);
    EXPECT_EQ(run.exit_code, EPERM) << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(last_line(run.output), "Runtime error " + std::to_string(EPERM));
    EXPECT_EQ(snapshot(dir.path(), ""), before);
}

// ---- The output folder changed while Halvaret waits at its prompt for the second piece.

// Everything below `root` but the temporaries of a run.
std::map<std::string, std::string> without_temporaries(std::map<std::string, std::string> s) {
    std::erase_if(s, [](const auto &entry) {
        return fs::path(entry.first).filename().string().rfind(".halva-", 0) == 0;
    });
    return s;
}

struct MidRunCase {
    const char *what;
    std::function<void(const fs::path &dir)> change;
    int signal; // ends the run at the prompt, or 0: the console gives the name
    int code;
    std::string message;
};

void PrintTo(const MidRunCase &c, std::ostream *os) {
    *os << c.what;
}

class ChangedMidRun : public ::testing::TestWithParam<MidRunCase> {};

TEST_P(ChangedMidRun, LeavesNoTemporaryAndEveryEarlierFile) {
    const MidRunCase &c = GetParam();
    TempDir dir(false);
    lay_out(dir.path(), Program::halvaret, true);
    std::map<std::string, std::string> expected;
    RunOptions options;
    options.input = "fontlo\n";
    options.cwd = dir.path().string();
    options.term_at_text = "characters 128-255: ";
    options.signal_at_text = c.signal;
    options.input_after = c.signal == 0 ? "fonthi\n" : "";
    options.at_text = [&] {
        c.change(dir.path());
        expected = without_temporaries(snapshot(dir.path(), ""));
    };
    const ProcessResult run = run_process(HALVARET_EXE, {"font", "", "", "out/"}, options);
    EXPECT_EQ(run.exit_code, c.code) << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(last_line(run.output), c.message);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(snapshot(dir.path(), ""), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedMidRun,
    ::testing::Values(MidRunCase{"folder_renamed_then_SIGTERM",
                                 [](const fs::path &d) { fs::rename(d / "out", d / "moved"); },
                                 SIGTERM, 128 + SIGTERM, "TFM file name for characters 128-255: "},
                      MidRunCase{
                          "folder_renamed_then_the_name",
                          [](const fs::path &d) { fs::rename(d / "out", d / "moved"); }, 0, 4,
                          "TFM file name for characters 128-255: ! Unable to open output file "
                          "out/fonthi.tfm"},
                      // The VF takes its name last; a directory in its place fails the commit, and
                      // the pieces already renamed are put back.
                      MidRunCase{"VF_turned_into_a_directory",
                                 [](const fs::path &d) {
                                     fs::remove(d / "out" / "font.vf");
                                     fs::create_directory(d / "out" / "font.vf");
                                 },
                                 0, EISDIR, "Runtime error " + std::to_string(EISDIR)}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace

// ---- Memory that runs out, from the start of the process on.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The run with an address space limited to ever more memory, in steps of 8 KiB from 1 MiB
// on, until it succeeds: wherever memory runs out (the process's start-up, the start-up of
// the program, the split) the run ends with "Runtime error 203" and exit code 203, writes
// nothing to standard error and leaves the folder as it was. The smallest limits, under
// which the system cannot even start the program (its loader says so, or the process is
// killed before it runs), are passed over until a run gets as far as the program.
TEST_P(OutputRules, MemoryRunningOutEndsWithRuntimeError203) {
    if (sanitized) GTEST_SKIP() << "the sanitizers need the whole address space";
    TempDir dir(false);
    lay_out(dir.path(), GetParam(), true);
    const auto before = snapshot(dir.path(), "");
    int before_any_text = 0, later = 0;
    bool succeeded = false, started = false;
    for (long kib = 1024; kib <= 256 * 1024 && !succeeded && !HasFailure(); kib += 8) {
        RunOptions options;
        options.cwd = dir.path().string();
        options.memory_limit = kib * 1024;
        const ProcessResult r = run_process(exe_of(GetParam()), standard_args(GetParam()), options);
        const bool not_started =
            r.output.empty() &&
            ((r.exit_code == 127 && !r.errors.empty()) ||
             (r.errors.empty() && (r.exit_code == 128 + SIGSEGV || r.exit_code == 128 + SIGKILL)));
        if (!started && not_started) continue;
        started = true;
        if (r.exit_code == 0) {
            succeeded = true;
            break;
        }
        EXPECT_EQ(r.exit_code, exit_no_memory) << kib << " KiB: " << r.output << r.errors;
        EXPECT_EQ(r.errors, "") << kib << " KiB";
        EXPECT_EQ(last_line(r.output), "Runtime error 203") << kib << " KiB";
        EXPECT_EQ(snapshot(dir.path(), ""), before) << kib << " KiB";
        ++(r.output == "Runtime error 203\n" ? before_any_text : later);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(before_any_text, 0) << "no limit ended the run at its start";
    std::cout << "runs ended by memory: " << before_any_text << " at start-up, " << later
              << " later\n";
    for (const std::string &name : outputs_of(GetParam()))
        EXPECT_EQ(read_file(dir.path() / "out" / name), expected_output(name)) << name;
}

volatile std::size_t too_much = std::size_t{1} << 62;
char *volatile kept_memory = nullptr;

void create_outputs_then_run_out_of_memory() {
    write_seam_outputs_uncommitted();
    con_write("outputs made");
    kept_memory = new char[too_much];
    delete[] kept_memory;
}

// Memory that runs out while temporaries exist, in a process of its own with the program's
// memory path: the console text so far, "Runtime error 203", exit code 203, nothing on
// standard error and no temporary left.
TEST(MemoryRunsOut, WhileTemporariesExistRemovesThem) {
    if (sanitized) GTEST_SKIP() << "the sanitizers stop at such an allocation themselves";
    TempDir dir(false);
    lay_out_seam(dir.path());
    const auto before = snapshot(dir.path(), "");
    TempDir io(false);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open((io.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open((io.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        seam = SeamState{dir.path()};
        char name[] = "seam";
        char *argv[] = {name, nullptr};
        ::_exit(run_program(1, argv, create_outputs_then_run_out_of_memory));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), exit_no_memory);
    EXPECT_EQ(to_string(read_file(io.path() / "out")), "outputs madeRuntime error 203\n");
    EXPECT_EQ(to_string(read_file(io.path() / "err")), "");
    EXPECT_EQ(snapshot(dir.path(), ""), before);
}

} // namespace
