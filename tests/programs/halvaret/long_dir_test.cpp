// Input names and output paths whose directory part is longer than 67 characters name
// no directory: cut to 67 they would name another one, so Halvaret refuses them where the
// open would fail, with one line that names the whole directory as typed and the limit,
// and reads and writes nothing elsewhere.
#include "halvaret_run.h"
#include "tfm_builder.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string ok = "This font contains 1+1 characters\n";

Bytes font() {
    return TfmBuilder().widths({0, 0x00080000}).chr(65, 1).chr(200, 1).bytes();
}

// A relative directory of exactly 67 characters with its closing "/".
const std::string p67 = std::string(66, 'p') + "/";

struct LongCase {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> fonts; // the same TFM file written at each name before the run
    int code;
    std::string tail; // the end of the console output
    std::vector<std::string> written;
};

TEST(HalvaretLongDirectory, IsRefusedWhereItIsUsed) {
    // The input's directory cut to 67 is p67 itself; in the glued case the cut falls inside
    // a component and gives "aaa...a/bbbbbbb" + "e.tfm".
    const std::string glued_dir = std::string(59, 'a') + "/";
    const std::string glued_name = glued_dir + "bbbbbbb" + "e.tfm";
    ASSERT_EQ(glued_dir.size() + 7, 67u);
    const std::string too_long = "! Directory longer than 67 characters: ";
    const LongCase cases[] = {
        {"input below a directory of 67 characters",
         {p67 + "sub/e", "lo", "hi"},
         {p67 + "e.tfm", p67 + "sub/e.tfm"},
         4,
         too_long + p67 + "sub/\n",
         {}},
        {"input directory cut inside a component",
         {glued_dir + "bbbbbbbbbb/e", "lo", "hi"},
         {glued_name, glued_dir + "bbbbbbbbbb/e.tfm"},
         4,
         too_long + glued_dir + "bbbbbbbbbb/\n",
         {}},
        {"input directory longer than 79 characters",
         {p67 + std::string(20, 's') + "/e", "lo", "hi"},
         {p67 + std::string(20, 's') + "/e.tfm", p67 + "ssssssss.tfm"},
         4,
         too_long + p67 + std::string(20, 's') + "/\n",
         {}},
        {"output path below a directory of 67 characters",
         {"e", "lo", "hi", p67 + "sub/"},
         {"e.tfm"},
         4,
         ok + too_long + p67 + "sub/\n",
         {}},
        {"output path longer than 79 characters",
         {"e", "lo", "hi", p67 + std::string(20, 's') + "/"},
         {"e.tfm"},
         4,
         ok + too_long + p67 + std::string(20, 's') + "/\n",
         {}},
        {"output path without its separator, below a directory of 67 characters",
         {"e", "lo", "hi", p67 + "sub"},
         {"e.tfm"},
         4,
         ok + too_long + p67 + "sub\n",
         {}},
        {"input and output in a directory of exactly 67 characters",
         {p67 + "e", "lo", "hi", p67},
         {p67 + "e.tfm"},
         0,
         "",
         {p67 + "e.vf", p67 + "hi.tfm", p67 + "lo.tfm"}},
    };
    for (const LongCase &c : cases) {
        TempDir dir;
        fs::create_directories(p67 + "sub");
        fs::create_directories(p67 + std::string(20, 's'));
        fs::create_directories(glued_dir + "bbbbbbbbbb");
        for (const std::string &f : c.fonts)
            write_file(f, font());
        const auto before = snapshot(".");
        RunResult r = run_halvaret(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.output;
        EXPECT_TRUE(ends_with(r.output, c.tail)) << c.what << "\n" << r.output;
        std::vector<std::string> expected = c.fonts;
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_below("."), expected) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(snapshot("."), before) << c.what;
        }
    }
}

} // namespace
