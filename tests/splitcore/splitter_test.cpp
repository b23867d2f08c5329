// The splitters' readers and writers, find_local_font, and the driver's start-up.
#include "front_end.h"
#include "host.h"
#include "split_driver.h"
#include "splitter.h"
#include "test_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

void no_pass() {}

const SplitterProgram test_program = test_splitter(false, no_pass);

// Creates `count` outputs o1.gf, o2.gf, ... in the current directory.
void create_outputs(int count) {
    reset_splitter(test_program);
    front = FrontEnd{};
    for (int k = 1; k <= count; ++k) {
        sp.local_font_count = static_cast<std::int8_t>(k);
        front.name_buf = "o" + std::to_string(k) + ".gf";
        open_output();
    }
}

void close_outputs() {
    for (int k = 1; k <= sp.local_font_count; ++k)
        font_close(sp.font_files[k]);
    host_commit_outputs();
}

TEST(Writers, ValuesAreCutAndOrderedMostSignificantFirst) {
    TempDir dir;
    create_outputs(1);
    sp.cur_output = 1;
    out_byte(300);
    out_quad(-2);
    out_trio(0x01020304);
    out_quad(-1);
    close_outputs();
    EXPECT_EQ(read_file("o1.gf"), (Bytes{44, 255, 255, 255, 254, 2, 3, 4, 255, 255, 255, 255}));
}

TEST(Writers, TargetZeroBeforeAnyOutputWritesNothing) {
    TempDir dir;
    create_outputs(0);
    sp.cur_output = 0;
    out_byte(1); // addresses outputs 1..0: none, and font_files[0] is never touched
    out_quad(1);
    EXPECT_EQ(sp.font_files[0].mode, 0);
    EXPECT_EQ(sp.font_files[1].mode, 0);
}

TEST(Writers, TargetZeroAddressesEveryOutputAndKOnlyOutputK) {
    TempDir dir;
    create_outputs(3);
    sp.cur_output = 0;
    out_byte(7);
    sp.cur_output = 2;
    out_quad(0x0A0B0C0D);
    sp.cur_output = 0;
    out_trio(0x112233);
    close_outputs();
    EXPECT_EQ(read_file("o1.gf"), (Bytes{7, 0x11, 0x22, 0x33}));
    EXPECT_EQ(read_file("o2.gf"), (Bytes{7, 10, 11, 12, 13, 0x11, 0x22, 0x33}));
    EXPECT_EQ(read_file("o3.gf"), (Bytes{7, 0x11, 0x22, 0x33}));
}

// Reads a VF file's bytes through the readers in a program run, reporting each value.
void read_values() {
    reset_splitter(test_program);
    font_assign(sp.vf_file, "r.vf");
    ASSERT_TRUE(font_open_read(sp.vf_file));
    con_write(std::to_string(vf_quad()) + " ");
    con_write(std::to_string(vf_trio()) + " ");
    con_write(std::to_string(vf_pair()) + " ");
    con_write(std::to_string(vf_trio()) + " ");
    con_write(std::to_string(vf_pair()) + " ");
    con_write(std::to_string(vf_byte()) + " ");
    con_write(std::to_string(vf_byte()));
}

TEST(Readers, ValuesAndReadingOnPastTheEnd) {
    TempDir dir;
    // quad -2, trio 16777215, pair 258, trio 0x808080, then one byte left for the pair.
    write_file("r.vf", {255, 255, 255, 254, 255, 255, 255, 1, 2, 128, 128, 128, 9});
    EXPECT_EQ(host_run_in_memory(HostSetup{}, read_values), 4);
    // The pair over the last byte reads it times 256; then vf_byte meets the end.
    EXPECT_EQ(host_take_output(),
              "-2 16777215 258 8421504 2304  Bad VF file! (use VFtoVP for details)\n");
}

TEST(FindLocalFont, SearchesFromTheLastLocalFontDown) {
    reset_splitter(test_program);
    EXPECT_EQ(find_local_font(0), 0);
    sp.local_font_count = 2;
    sp.font_num[1] = 5;
    sp.font_num[2] = 7;
    EXPECT_EQ(find_local_font(7), 2);
    EXPECT_EQ(find_local_font(5), 1);
    EXPECT_EQ(find_local_font(6), 0);
    sp.font_num[2] = 5;
    EXPECT_EQ(find_local_font(5), 2);
}

TEST(Driver, EmptyAnswerGivesTheUsageLineOnly) {
    HostSetup setup;
    setup.input = "\n";
    EXPECT_EQ(host_run_in_memory(setup, [] { run_splitter(test_program); }), 0);
    EXPECT_EQ(host_take_output(),
              "This is Testsplit\nInput file [.gf]: Usage:  Testsplit [<gf> [<out>]]\n");
}

TEST(Driver, MissingSplitMapIsNamedAfterTheInputBaseName) {
    TempDir dir;
    HostSetup setup;
    setup.args = {"d:\\gf\\cmr10"};
    EXPECT_EQ(host_run_in_memory(setup, [] { run_splitter(test_program); }), 4);
    std::string out = host_take_output();
    EXPECT_NE(out.find("\n! File cmr10.vf not found\n"), std::string::npos) << out;
    EXPECT_EQ(front.input_dir + front.input_name + front.input_ext, "d:\\gf\\cmr10.gf");
}

TEST(Driver, OutputExtensionCodes) {
    reset_splitter(test_program);
    build_code_of_char();
    setup_output_ext();
    EXPECT_EQ(std::string(sp.out_ext), ".gf      ");
    EXPECT_EQ(sp.out_ext_len, 3);
    EXPECT_EQ(sp.out_ext_code[1], '.');
    EXPECT_EQ(sp.out_ext_code[2], 'g');
    EXPECT_EQ(sp.out_ext_code[3], 'f');
}

} // namespace
