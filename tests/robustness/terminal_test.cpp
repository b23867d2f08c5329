// A text that ends inside a line is followed by a line end when standard output is a
// terminal, so the shell prompt starts on a line of its own; to a file it stays as it is.
#include "test_support.h"
#include "tfm_builder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Runs a program with standard output on a pseudo-terminal and returns what the terminal
// received (the terminal shows "\n" as "\r\n").
std::string run_on_terminal(const std::string &program, const std::vector<std::string> &args,
                            const std::string &cwd, int &exit_code) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
    const std::string slave_name = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(slave, 1);
        ::dup2(null, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Everything the program wrote is waiting in the terminal; reading on meets EIO or
    // EAGAIN once it is taken.
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    return text;
}

TEST(Terminal, TextEndingInsideALineGetsALineEndOnATerminalOnly) {
    TempDir dir;
    write_file("t.tfm", TfmBuilder().widths({0, 0x00080000}).chr(65, 1).bytes());
    const std::string tail = "There are no characters above 127";
    int code = -1;
    const std::string shown = run_on_terminal(HALVARET_EXE, {"t"}, dir.str(), code);
    EXPECT_EQ(code, 4);
    ASSERT_GE(shown.size(), tail.size() + 2) << shown;
    EXPECT_EQ(shown.substr(shown.size() - tail.size() - 2), tail + "\r\n") << shown;

    const ProcessResult to_file = run_process(HALVARET_EXE, {"t"}, "", dir.str());
    EXPECT_EQ(to_file.exit_code, 4);
    ASSERT_GE(to_file.output.size(), tail.size());
    EXPECT_EQ(to_file.output.substr(to_file.output.size() - tail.size()), tail);
}

// A text that already ends its line gets nothing more.
TEST(Terminal, CompleteLastLineIsLeftAlone) {
    TempDir dir;
    int code = -1;
    const std::string shown = run_on_terminal(HALVARET_EXE, {"missing"}, dir.str(), code);
    EXPECT_EQ(code, 4);
    const std::string tail = "! File missing.tfm not found\r\n";
    ASSERT_GE(shown.size(), tail.size()) << shown;
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
}

} // namespace
