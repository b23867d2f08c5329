// Input names and output paths whose directory part is longer than 67 characters name
// no directory: Halvora refuses them where they are used, with one line that names the
// whole directory as typed and the limit, instead of reading or writing in the directory
// that the cut name would give.
#include "gf_builder.h"
#include "halvora.h"
#include "host.h"
#include "test_support.h"
#include "vf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::int32_t design_size = 10 << 20;
constexpr std::int32_t map_checksum = 0x5A5A0001;
constexpr std::int32_t width = 0x0B1234;

// One local font, lo, with character 65 under its own code.
Bytes split_map() {
    return VfBuilder()
        .pre("", map_checksum, design_size)
        .fnt_def1(0, 0x10203040, "lo")
        .short_char(65, width, {65})
        .post()
        .bytes;
}

Bytes gf_font() {
    GfBuilder g;
    g.pre("");
    const std::int32_t a = g.at();
    g.boc1(65, 4, 4, 1, 1).paint(0).paint(4).eoc();
    const std::int32_t post = g.at();
    g.post(-1, design_size, map_checksum, 0x6A000, 0x6A000, 0, 4, 0, 1);
    g.char_loc0(65, 5, width, a).post_post(post);
    return g.bytes;
}

// A relative directory of exactly 67 characters with its closing "/".
const std::string p67 = std::string(66, 'p') + "/";

struct LongCase {
    const char *what;
    std::vector<std::string> args;
    int code;
    std::string tail; // the end of the console output
    std::vector<std::string> outputs;
};

TEST(HalvoraLongDirectory, IsRefusedWhereItIsUsed) {
    const std::string too_long = "! Directory longer than 67 characters: ";
    const LongCase cases[] = {
        {"input below a directory of 67 characters",
         {p67 + "sub/x", ""},
         4,
         too_long + p67 + "sub/\n",
         {}},
        {"output path below a directory of 67 characters",
         {"x", p67 + "sub/"},
         4,
         too_long + p67 + "sub/\n",
         {}},
        {"output path longer than 79 characters",
         {"x", p67 + std::string(20, 's') + "/"},
         4,
         too_long + p67 + std::string(20, 's') + "/\n",
         {}},
        {"input and output in a directory of exactly 67 characters",
         {p67 + "x", p67},
         0,
         "bytes written to GF file 1\n",
         {p67 + "lo.gf"}},
    };
    const std::vector<std::string> inputs = {p67 + "sub/x.gf", p67 + "x.gf", "x.gf", "x.vf"};
    for (const LongCase &c : cases) {
        TempDir dir;
        fs::create_directories(p67 + "sub");
        fs::create_directories(p67 + std::string(20, 's'));
        write_file("x.vf", split_map());
        for (const std::string &gf : {p67 + "sub/x.gf", p67 + "x.gf", std::string("x.gf")})
            write_file(gf, gf_font());
        const auto before = snapshot(".");
        HostSetup setup;
        setup.args = c.args;
        const int code = host_run_in_memory(setup, halvora_main);
        const std::string out = host_take_output();
        EXPECT_EQ(code, c.code) << c.what << "\n" << out;
        EXPECT_TRUE(out.ends_with(c.tail)) << c.what << "\n" << out;
        std::vector<std::string> expected = inputs;
        expected.insert(expected.end(), c.outputs.begin(), c.outputs.end());
        // An input refused after the outputs were created removes them with the run.
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> files = files_below(".");
        EXPECT_EQ(files, expected) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(snapshot("."), before) << c.what;
        }
    }
}

} // namespace
