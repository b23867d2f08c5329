// Faults from outside, injected through the real programs run as processes: a full disk
// (a file-size limit), outputs on devices, inputs that cannot be opened or read, output
// directories that cannot be used, a standard output that is closed, full or has lost its
// reader, damaged inputs, a console that ends and a SIGTERM at a prompt. Each run must end
// with its message and exit code, write nothing to standard error, and leave the whole
// directory as it was: the outputs of an earlier run keep their bytes, new names do not
// appear, and no temporary stays behind.
#include "test_support.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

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
    // SIGBUS is what a view of an input that another process cut short raises: the run
    // ends as after a read error of that input.
    cs.push_back({"Halvaret: SIGBUS while the second piece name is asked",
                  Program::halvaret,
                  {"font", "", "", "out/"},
                  [](const fs::path &) {},
                  StdoutTo::file,
                  EIO,
                  "TFM file name for characters 128-255: Runtime error " + std::to_string(EIO),
                  "fontlo\n",
                  Limits{-1, "characters 128-255: ", SIGBUS}});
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
    fs::permissions(dir.path() / "out" / outputs[0], fs::perms::owner_read | fs::perms::group_read);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    run_ok(GetParam(), dir.path());
    EXPECT_EQ(fs::status(dir.path() / "out" / outputs[0]).permissions(),
              fs::perms::owner_read | fs::perms::group_read);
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
