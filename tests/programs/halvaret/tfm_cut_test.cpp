// TFM files cut short: every word that the reading uses must lie inside the file, while
// bytes after the width table, inside lf or past it, are never needed.
#include "halvaret_run.h"
#include "tfm_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

const std::string bad_tfm_line = " Bad TFM file! (use TFtoPL for details)\n";

// Codes 65 and 200 with the widths 0.5 and -0.5; three header words. Byte offsets:
// words 0-5 up to 24, the header up to 36, the char_info words of 65..200 up to 580, the
// width table up to 592, then three zero tables up to lf * 4 = 604.
TfmBuilder font() {
    TfmBuilder b = TfmBuilder().widths({0, 0x00080000, 0xFFF80000}).chr(65, 1).chr(200, 2);
    b.lh = 3;
    return b;
}

struct CutCase {
    const char *what;
    TfmBuilder tfm;
    bool accepted;
};

TEST(ReadTfmCut, AWordPastTheEndIsBadBytesAfterTheWidthsAreNotNeeded) {
    ASSERT_EQ(font().bytes().size(), 604u);
    TfmBuilder empty = TfmBuilder().range(1, 0).widths({0, 0x00080000});
    ASSERT_EQ(empty.bytes().size(), 52u); // words 0-5, header, two widths, three tables
    TfmBuilder longer = font();
    longer.trailer = {1, 2, 3, 4, 5, 6, 7};
    const CutCase cases[] = {
        {"inside words 0-5", font().cut(20), false},
        {"inside the design size", font().cut(30), false},
        {"inside the third header word", font().cut(34), false},
        {"right after the header", font().cut(36), false},
        {"inside the char_info words", font().cut(300), false},
        {"before the last char_info word", font().cut(576), false},
        {"right after the char_info words", font().cut(580), false},
        {"inside the width table", font().cut(588), false},
        {"inside the last width word", font().cut(590), false},
        {"empty font inside its width table", TfmBuilder(empty).cut(36), false},
        {"right after the width table, lf larger than the file", font().cut(592), true},
        {"inside the tables behind the widths", font().cut(597), true},
        {"whole file", font(), true},
        {"bytes past lf", longer, true},
    };
    for (const CutCase &c : cases) {
        TempDir dir;
        write_file("t.tfm", c.tfm.bytes());
        RunResult r = run_halvaret({"t", "lo", "hi"});
        if (c.accepted) {
            EXPECT_EQ(r.code, 0) << c.what << "\n" << r.output;
            EXPECT_NE(r.output.find("This font contains 1+1 characters\n"), std::string::npos)
                << c.what;
            EXPECT_EQ(files_in("."),
                      (std::vector<std::string>{"hi.tfm", "lo.tfm", "t.tfm", "t.vf"}))
                << c.what;
        } else {
            EXPECT_EQ(r.code, 4) << c.what;
            EXPECT_TRUE(ends_with(r.output, bad_tfm_line)) << c.what << "\n" << r.output;
            EXPECT_EQ(files_in("."), std::vector<std::string>{"t.tfm"}) << c.what;
        }
    }
}

} // namespace
