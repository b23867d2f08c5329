// The built Halvaret as a process: the usage line, the end of the console, and a real
// font from METAFONT whose outputs TeX's own tools read back.
#include "halvaret_run.h"
#include "test_support.h"
#include "tfm_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Every run prints this line first, so the expected outputs below start with it.
const std::string banner = "This is Halvaret, Version 1.1/Quorin 2.2\n";

// With no arguments and an empty console, the input-name prompt gets no answer; the usage line
// follows on the same line and the exit code is still 0.
TEST(HalvaretProcess, WithoutInputShowsTheUsageLine) {
    TempDir dir;
    ProcessResult r = run_process(HALVARET_EXE, {}, "", dir.str());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output,
              banner + "Input file [.tfm]: Usage:  Halvaret [<tfm> [<lo> [<hi> [<out>]]]]\n");
    EXPECT_EQ(r.errors, "");
}

// Codes 0 and 128 put one character in each half, so both halves need a name; "lo" answers the
// lower prompt and the empty console at the upper one ends the run with code 4.
TEST(HalvaretProcess, StopsWhenTheConsoleEndsWhileANameIsAsked) {
    TempDir dir;
    write_file(dir.path() / "t.tfm",
               TfmBuilder().widths({0, 0x00080000}).chr(0, 1).chr(128, 1).bytes());
    ProcessResult r = run_process(HALVARET_EXE, {"t"}, "lo\n", dir.str());
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_TRUE(ends_with(r.output,
                          "TFM file name for characters 128-128: \n"
                          "! No more console input: the name of a TFM piece is missing\n"))
        << r.output;
    EXPECT_EQ(r.errors, "");
    // The piece written before the stop and the VF file are gone with it.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"t.tfm"});
}

// Code 128 names width index 2, but only two width words (indices 0 and 1) are given, so the file
// is rejected with code 4 and the TFtoPL hint.
TEST(HalvaretProcess, ReportsABadTfmFile) {
    TempDir dir;
    write_file(dir.path() / "t.tfm",
               TfmBuilder().widths({0, 0x00080000}).chr(0, 1).chr(128, 2).bytes());
    ProcessResult r = run_process(HALVARET_EXE, {"t", "lo", "hi"}, "", dir.str());
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_TRUE(ends_with(r.output, "\n Bad TFM file! (use TFtoPL for details)\n")) << r.output;
    EXPECT_EQ(r.errors, "");
}

// The value of "(CHECKSUM O n)" or "(FONTCHECKSUM O n)" lines, in order.
std::vector<std::string> check_sums(const std::string &pl, const std::string &key) {
    std::vector<std::string> found;
    // The leading "(" keeps a search for CHECKSUM from matching inside FONTCHECKSUM.
    const std::string start = "(" + key + " O ";
    for (std::size_t at = pl.find(start); at != std::string::npos; at = pl.find(start, at + 1)) {
        std::size_t from = at + start.size();
        found.push_back(pl.substr(from, pl.find(')', from) - from));
    }
    return found;
}

TEST(HalvaretProcess, SplitsARealFontThatTexToolsReadBack) {
    // The test needs METAFONT and TeX's two readers; if any is missing it is skipped rather than
    // failed.
    for (const char *tool : {"mf", "tftopl", "vftovp"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    // METAFONT builds ecrm1000.tfm in the temporary directory; its log is shown if the file is
    // missing.
    ProcessResult mf =
        run_process("mf", {"\\mode=ljfour; mag=1; nonstopmode; input ecrm1000"}, "", dir.str());
    ASSERT_TRUE(fs::exists(dir.path() / "ecrm1000.tfm")) << mf.output;

    // ecrml and ecrmh name the lower and upper pieces; the VF file keeps the input's base name,
    // ecrm1000.vf.
    ProcessResult r = run_process(HALVARET_EXE, {"ecrm1000", "ecrml", "ecrmh"}, "", dir.str());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("This font contains 128+128 characters\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("TFM data for characters 0-127 written to ecrml.tfm\n"
                            "TFM data for characters 128-255 written to ecrmh.tfm\n"),
              std::string::npos)
        << r.output;
    Bytes vf = read_file(dir.path() / "ecrm1000.vf");
    // The byte count on the last line must equal the VF file's size, and that size is a multiple
    // of four.
    EXPECT_TRUE(ends_with(r.output, std::to_string(vf.size()) + " bytes written to VF file\n"));
    EXPECT_EQ(vf.size() % 4, 0u);

    // A trailing colon in these search paths adds the default paths after the current directory,
    // so the tools find the pieces written here.
    const std::vector<std::string> env = {"TFMFONTS=.:", "VFFONTS=.:"};
    std::vector<std::string> piece_sums;
    for (const char *piece : {"ecrml.tfm", "ecrmh.tfm"}) {
        ProcessResult pl = run_process("tftopl", {piece}, "", dir.str(), env);
        EXPECT_EQ(pl.exit_code, 0) << piece << pl.errors;
        EXPECT_EQ(pl.errors, "") << piece;
        EXPECT_NE(pl.output.find("(DESIGNSIZE R 10.0)"), std::string::npos) << pl.output;
        // Both pieces hold octal 177 (code 127) and nothing from octal 200 up, so the upper half's
        // codes 128-255 come out as 0-127.
        EXPECT_NE(pl.output.find("(CHARACTER O 177"), std::string::npos) << piece;
        EXPECT_EQ(pl.output.find("(CHARACTER O 200"), std::string::npos) << piece;
        std::vector<std::string> sums = check_sums(pl.output, "CHECKSUM");
        // Each piece has exactly one check sum; they are kept in lower, upper order to compare
        // with the VF file's local fonts.
        ASSERT_EQ(sums.size(), 1u);
        piece_sums.push_back(sums[0]);
    }

    ProcessResult vp = run_process("vftovp", {"ecrm1000.vf", "ecrm1000.tfm"}, "", dir.str(), env);
    EXPECT_EQ(vp.exit_code, 0) << vp.errors;
    EXPECT_EQ(vp.errors, "");
    EXPECT_NE(vp.output.find("(VTITLE Halvaret 1.1 output)"), std::string::npos);
    // Each local font carries the check sum of its piece.
    EXPECT_EQ(check_sums(vp.output, "FONTCHECKSUM"), piece_sums);
    EXPECT_NE(vp.output.find("(FONTNAME ecrml)"), std::string::npos);
    EXPECT_NE(vp.output.find("(FONTNAME ecrmh)"), std::string::npos);
    // Every upper character, and only those, selects the upper piece.
    std::size_t selections = 0;
    for (std::size_t at = vp.output.find("(SELECTFONT D 1)"); at != std::string::npos;
         at = vp.output.find("(SELECTFONT D 1)", at + 1))
        ++selections;
    EXPECT_EQ(selections, 128u);
}

} // namespace
