// An output whose GF pointers would pass 2^31 - 1 bytes: the split stops with a "can't
// handle" message instead of writing wrapped pointers. It writes more than 2 GiB, so it
// runs only when HALVA_BIG_TESTS is set and the disk has room.
#include "gf_builder.h"
#include "halvora.h"
#include "host.h"
#include "test_support.h"
#include "vf_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::int32_t design_size = 10 << 20;
constexpr std::int32_t map_checksum = 0x5A5A0001;
constexpr std::int64_t two_gib = std::int64_t{1} << 31;

TEST(HalvoraBigOutput, PointersPastTwoGibibytesStopTheSplit) {
    const char *opt_in = std::getenv("HALVA_BIG_TESTS");
    if (!opt_in || std::string(opt_in).empty()) GTEST_SKIP() << "set HALVA_BIG_TESTS=1 to run";
    TempDir dir;
    if (fs::space(dir.path()).available < 3 * two_gib) GTEST_SKIP() << "not enough disk space";
    write_file("x.vf", VfBuilder()
                           .pre("", map_checksum, design_size)
                           .fnt_def1(0, 0x10203040, "lo")
                           .short_char(65, 0x10000, {65})
                           .short_char(66, 0x10000, {66})
                           .post()
                           .bytes);
    // Character 65's body is 2^31 zero bytes, each a paint_0, left as a hole in the file;
    // character 66's record would then start past 2^31 - 1 in the output.
    GfBuilder head;
    head.pre("").boc1(65, 0, 0, 0, 0);
    GfBuilder tail;
    tail.eoc().boc1(66, 0, 0, 0, 0).eoc();
    {
        std::ofstream gf("x.gf", std::ios::binary);
        gf.write(reinterpret_cast<const char *>(head.bytes.data()),
                 static_cast<std::streamsize>(head.bytes.size()));
        gf.seekp(static_cast<std::streamoff>(head.bytes.size() + two_gib));
        gf.write(reinterpret_cast<const char *>(tail.bytes.data()),
                 static_cast<std::streamsize>(tail.bytes.size()));
        ASSERT_TRUE(gf.good());
    }
    HostSetup setup;
    setup.args = {"x"};
    const int code = host_run_in_memory(setup, halvora_main);
    const std::string out = host_take_output();
    EXPECT_EQ(code, 4) << out;
    EXPECT_TRUE(out.ends_with(" Bad GF file: can't handle outputs of more than 2147483647 bytes"))
        << out;
}

} // namespace
