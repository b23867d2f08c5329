// An input that another process cuts short while the program holds a view of it: reading the
// view raises SIGBUS, and the run must end as after a read error of that input, "Runtime
// error 5" behind the console text so far and exit code 5, with no temporary left and every
// earlier output keeping its bytes. The run is a process of its own (a fork that runs the
// program through run_program, with its signal handlers); the host's view seam cuts the
// input right after the view is made and before a byte of it is read, so the fault comes at
// the same place on every run.
#include "gf_builder.h"
#include "gf_format.h"
#include "halvine.h"
#include "halvora.h"
#include "host.h"
#include "pk_builder.h"
#include "test_support.h"
#include "vf_builder.h"
#include "vf_format.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr std::int32_t design_size = 10 << 20;
constexpr std::int32_t map_checksum = 0x5A5A0001;

// Character 65 with a body of 300000 paint_0 commands: the scan reads it from a view.
Bytes long_gf_body() {
    return long_gf_character(design_size, map_checksum);
}

// Character 65 in a long-form packet of about 300000 bytes: copied from a view.
Bytes long_pk_packet() {
    PkBuilder pk;
    pk.pre("", design_size, map_checksum, 0x0006A000, 0x0006B000);
    pk.packet(PkForm::long_form, 65, 0x0B1234, pk_glyph(PkForm::long_form, 3000, 800, 1));
    return pk.post().bytes;
}

// The input to cut: set in the forked child only.
fs::path cut_input;

// Cuts the input at the start of the first view, leaving the view's bytes gone.
void cut_at_first_view(int, std::int64_t offset, std::size_t) {
    host_set_view_hook(nullptr);
    std::error_code ec;
    fs::resize_file(cut_input, static_cast<std::uintmax_t>(offset), ec);
    if (ec) ::_exit(99);
}

struct CutCase {
    const char *name;
    void (*program_main)();
    const char *ext;
    Bytes (*input)();
    const char *output; // the output the split map names, with an earlier file in place
};

void PrintTo(const CutCase &c, std::ostream *os) {
    *os << c.name;
}

std::string text_of(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CutView : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutView, EndsAsAReadErrorAndLeavesEverythingAsItWas) {
    const CutCase &c = GetParam();
    TempDir dir(false);
    TempDir console(false);
    const fs::path input = dir.path() / (std::string("x") + c.ext);
    const Bytes font = c.input();
    write_file(dir.path() / "x.vf", one_font_split_map(map_checksum, design_size));
    write_file(input, font);
    fs::create_directory(dir.path() / "out");
    write_text(dir.path() / "out" / c.output, std::string("earlier ") + c.output);
    const auto before = snapshot(dir.path(), "");

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const int out = ::open((console.path() / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        const int err = ::open((console.path() / "err.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(98);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        cut_input = input;
        host_set_view_hook(cut_at_first_view);
        char name[] = "splitter", font_name[] = "x", out_dir[] = "out/";
        char *argv[] = {name, font_name, out_dir, nullptr};
        ::_exit(run_program(3, argv, c.program_main));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string out = text_of(console.path() / "out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), EIO) << out;
    EXPECT_TRUE(out.ends_with("\nRuntime error 5\n")) << out;
    EXPECT_EQ(text_of(console.path() / "err.txt"), "");

    // The seam cut the input where its view began: the directory is as before but for that
    // cut.
    const auto cut_size = fs::file_size(input);
    ASSERT_LT(cut_size, font.size()) << "no view of the input was taken";
    auto expected = before;
    expected[input.filename().string()].resize(std::string("file ").size() + cut_size);
    const auto after = snapshot(dir.path(), "");
    std::string names;
    for (const auto &[name, content] : after)
        names += name + (expected.contains(name) && expected.at(name) == content
                             ? "\n"
                             : " (changed or new)\n");
    EXPECT_TRUE(after == expected) << "the directory changed:\n" << names;
}

INSTANTIATE_TEST_SUITE_P(Programs, CutView,
                         ::testing::Values(CutCase{"HalvoraLongCharacterBody", halvora_main, ".gf",
                                                   long_gf_body, "lo.gf"},
                                           CutCase{"HalvineLongPacket", halvine_main, ".pk",
                                                   long_pk_packet, "lo.pk"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
