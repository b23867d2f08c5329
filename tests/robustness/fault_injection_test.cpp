// Faults from outside, injected through the real programs run as processes: an output
// device that is full, inputs that cannot be opened or read, output directories that
// cannot be used, and a standard output that is closed, full or has lost its reader.
// Each run must end with its message and exit code, write nothing to standard error,
// and leave every file outside its output directory as it was.
#include "test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string to_string(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// What standard output is for the run.
enum class Stdout { file, closed, broken_pipe, full };

struct RunResult {
    int exit_code = -1; // 128 + the signal for a run killed by one
    std::string output; // standard output, when it was a file
    std::string errors;
};

// Runs a program in `cwd` with standard input `input` and standard output as `mode` says.
RunResult run_with(const std::string &program, const std::vector<std::string> &args,
                   const fs::path &cwd, Stdout mode, const std::string &input = "") {
    TempDir io(false);
    write_text(io.path() / "in", input);
    const fs::path out_path = io.path() / "out", err_path = io.path() / "err";
    int pipe_fds[2] = {-1, -1};
    if (mode == Stdout::broken_pipe) {
        if (::pipe(pipe_fds) != 0) return {};
        ::close(pipe_fds[0]); // the reader is gone before the program writes
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open((io.path() / "in").c_str(), O_RDONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(err, 2);
        switch (mode) {
        case Stdout::file:
            ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            break;
        case Stdout::closed:
            ::close(1);
            break;
        case Stdout::broken_pipe:
            ::dup2(pipe_fds[1], 1);
            break;
        case Stdout::full:
            ::dup2(::open("/dev/full", O_WRONLY), 1);
            break;
        }
        // Nothing but the standard streams may stay open, or a closed standard output would
        // not be the lowest free number.
        for (int fd = 3; fd < 64; ++fd)
            ::close(fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (mode == Stdout::file) run.output = to_string(read_file(out_path));
    run.errors = to_string(read_file(err_path));
    return run;
}

std::string last_line(const std::string &text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

// Everything under `root` except the directory `skip`: each entry's kind, and the bytes of
// a regular file or the target of a symbolic link.
std::map<std::string, std::string> snapshot(const fs::path &root, const std::string &skip) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        if (!skip.empty() && *rel.begin() == skip) continue;
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st))
            entries[rel.string()] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st))
            entries[rel.string()] = "file " + to_string(read_file(it->path()));
        else
            entries[rel.string()] = "dir";
    }
    return entries;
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
    Stdout mode;
    int code;
    std::string message;            // the last line of standard output, when it is a file
    std::string out_dir;            // the directory that may change ("" when nothing may)
    bool outputs_as_normal = false; // the outputs equal those of a run without the fault
};

void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.what;
}

// The files of every case: ecrm1000 made by METAFONT at 72 dpi as font.tfm, font.gf and
// font.pk, and the split map font.vf that Halvaret writes for the pieces fontlo and fonthi.
class FaultInjection : public ::testing::TestWithParam<FaultCase> {
  protected:
    static void SetUpTestSuite() {
        fonts = std::make_unique<TempDir>(false);
        const fs::path d = fonts->path();
        run_process("mf", {"\\mode=localfont; mag:=72/600; nonstopmode; input ecrm1000"}, "",
                    d.string());
        run_process("gftopk", {"ecrm1000.72gf", "font.pk"}, "", d.string());
        fs::rename(d / "ecrm1000.tfm", d / "font.tfm");
        fs::rename(d / "ecrm1000.72gf", d / "font.gf");
        run_process(HALVARET_EXE, {"font", "fontlo", "fonthi"}, "", d.string());
        fs::remove(d / "fontlo.tfm");
        fs::remove(d / "fonthi.tfm");
        for (const char *name : {"ecrm1000.log"})
            fs::remove(d / name);
    }
    static void TearDownTestSuite() { fonts.reset(); }
    static inline std::unique_ptr<TempDir> fonts;

    // A directory holding the four font files and an empty output directory "out".
    static void lay_out(const fs::path &dir) {
        for (const char *name : {"font.tfm", "font.gf", "font.pk", "font.vf"})
            fs::copy_file(fonts->path() / name, dir / name);
        fs::create_directory(dir / "out");
    }
};

TEST_P(FaultInjection, EndsWithItsMessageAndCode) {
    const FaultCase &c = GetParam();
    const std::string exe = exe_of(c.program);
    if (exe.empty()) GTEST_SKIP() << "program not built";
    for (const char *name : {"font.tfm", "font.gf", "font.pk", "font.vf"})
        ASSERT_TRUE(fs::exists(fonts->path() / name))
            << "fixture " << name << " (METAFONT, gftopk, Halvaret)";

    // The run without the fault, for the outputs it ought to give.
    const std::string console = c.mode == Stdout::closed ? "fontlo\nfonthi\n" : "";
    TempDir normal(false);
    lay_out(normal.path());
    const RunResult good =
        run_with(exe, standard_args(c.program), normal.path(), Stdout::file, console);
    ASSERT_EQ(good.exit_code, 0) << good.output;

    TempDir dir(false);
    lay_out(dir.path());
    c.prepare(dir.path());
    const auto before = snapshot(dir.path(), c.out_dir);
    const RunResult run = run_with(exe, c.args, dir.path(), c.mode, console);
    EXPECT_EQ(run.exit_code, c.code) << run.output;
    EXPECT_EQ(run.errors, "");
    if (c.mode == Stdout::file) {
        EXPECT_EQ(last_line(run.output), c.message) << run.output;
    }
    EXPECT_EQ(snapshot(dir.path(), c.out_dir), before)
        << "a file outside the output directory changed";
    // Console text never lands in a font file, whatever became of standard output.
    for (const auto &entry : fs::directory_iterator(dir.path() / "out"))
        if (fs::is_regular_file(entry.symlink_status())) {
            EXPECT_EQ(to_string(read_file(entry.path())).find("This is "), std::string::npos)
                << entry.path();
        }
    if (c.outputs_as_normal) {
        for (const auto &entry : fs::directory_iterator(normal.path() / "out")) {
            const fs::path name = entry.path().filename();
            EXPECT_EQ(read_file(dir.path() / "out" / name), read_file(entry.path())) << name;
        }
    }
}

void make_dir(const fs::path &p) {
    fs::create_directory(p);
}
void link_to(const fs::path &link, const fs::path &target) {
    fs::remove(link);
    fs::create_symlink(target, link);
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
    std::vector<FaultCase> cs = {
        {name + ": an output on a full device", p, args,
         [=](const fs::path &d) { link_to(d / "out" / first_output, "/dev/full"); }, Stdout::file,
         101, "Runtime error 101", "out"},
        {name + ": the input is a directory", p, args,
         [=](const fs::path &d) {
             fs::remove(d / input);
             make_dir(d / input);
         },
         Stdout::file, 4, "! File " + input + " not found", "out"},
        {name + ": the input gives a read error", p, args,
         [=](const fs::path &d) { link_to(d / input, "/proc/self/mem"); }, Stdout::file, EIO,
         "Runtime error " + std::to_string(EIO), "out"},
        {name + ": the output directory does not exist", p, with_out("nosuch/"),
         [](const fs::path &) {}, Stdout::file, 4,
         "! Unable to open output file nosuch/" + first_output, ""},
        {name + ": the output directory is a regular file", p, with_out("afile/"),
         [](const fs::path &d) { write_text(d / "afile", "keep"); }, Stdout::file, 4,
         "! Unable to open output file afile/" + first_output, ""},
        {name + ": standard output closed", p, args, [](const fs::path &) {}, Stdout::closed, EBADF,
         "", "out", true},
        {name + ": standard output a pipe without reader", p, args, [](const fs::path &) {},
         Stdout::broken_pipe, EPIPE, "", "out", true},
        {name + ": standard output on a full device", p, args, [](const fs::path &) {},
         Stdout::full, 101, "", "out", true},
    };
    if (p != Program::halvaret) {
        cs.push_back({name + ": the split map is a directory", p, args,
                      [](const fs::path &d) {
                          fs::remove(d / "font.vf");
                          make_dir(d / "font.vf");
                      },
                      Stdout::file, 4, "! File font.vf not found", "out"});
        cs.push_back({name + ": the split map gives a read error", p, args,
                      [](const fs::path &d) { link_to(d / "font.vf", "/proc/self/mem"); },
                      Stdout::file, EIO, "Runtime error " + std::to_string(EIO), "out"});
    }
    return cs;
}

std::vector<FaultCase> all_cases() {
    std::vector<FaultCase> cs = cases_for(Program::halvaret, "Halvaret", "font.vf");
    cs.push_back({"Halvaret: a piece on a full device", Program::halvaret,
                  standard_args(Program::halvaret),
                  [](const fs::path &d) { link_to(d / "out" / "fonthi.tfm", "/dev/full"); },
                  Stdout::file, 101, "Runtime error 101", "out"});
    // With the piece names asked on the console, standard output is written while the
    // VF file is open: it must never take the closed output's place.
    cs.push_back({"Halvaret: standard output closed while piece names are asked",
                  Program::halvaret,
                  {"font", "", "", "out/"},
                  [](const fs::path &) {},
                  Stdout::closed,
                  EBADF,
                  "",
                  "out"});
    for (const FaultCase &c : cases_for(Program::halvora, "Halvora", "fontlo.gf"))
        cs.push_back(c);
    for (const FaultCase &c : cases_for(Program::halvine, "Halvine", "fontlo.pk"))
        cs.push_back(c);
    return cs;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultInjection, ::testing::ValuesIn(all_cases()));

} // namespace
