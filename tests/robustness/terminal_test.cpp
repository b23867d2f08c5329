// A text that ends inside a line is followed by a line end when standard output is a
// terminal, so the shell prompt starts on a line of its own; to a file it stays as it is.
#include "test_support.h"
#include "tfm_builder.h"

#include <gtest/gtest.h>
#include <string>

using namespace testing_support;

namespace {

// Runs a program with standard output on a pseudo-terminal and returns what the terminal
// received (the terminal shows "\n" as "\r\n").
std::string run_on_terminal(const std::string &program, const std::vector<std::string> &args,
                            const std::string &cwd, int &exit_code) {
    RunOptions options;
    options.cwd = cwd;
    options.output = StdoutTo::terminal;
    const ProcessResult run = run_process(program, args, options);
    exit_code = run.exit_code;
    return run.output;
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
