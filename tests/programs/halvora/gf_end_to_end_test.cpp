// Halvora on a real font: ecrm1000 generated with METAFONT, split by the split map that
// Halvaret writes, and by one built here from the font's TFM widths. GFtype judges the
// outputs and lists each character's commands and image, which must come through unchanged.
#include "test_support.h"
#include "vf_builder.h"
#include "vf_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::VfBuilder;

// What GFtype shows of each character of a file: every command of each copy with its
// image (by code), and the dx and width of its locator.
struct GfDump {
    std::map<int, int> copies;
    std::map<int, std::string> commands;
    std::map<int, std::string> metrics;
};

// Reads `gftype -m -i` output. A character runs from its "beginning of char c" line to the
// next such line or to the postamble; the file positions that begin its lines are dropped,
// since they differ between the input and an output. Its locator line is "Character c: dx
// ..., width ..., loc p".
GfDump dump_gf(const fs::path &file) {
    const auto t = run_process("gftype", {"-m", "-i", file.string()});
    EXPECT_EQ(t.exit_code, 0) << file << "\n" << t.errors;
    EXPECT_EQ(t.output.find('!'), std::string::npos) << file << "\n" << t.output;
    EXPECT_NE(t.output.find("altogether."), std::string::npos) << file;
    GfDump d;
    std::istringstream in(t.output);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits > 0 && digits != std::string::npos && line.compare(digits, 2, ": ") == 0)
            line.erase(0, digits + 2);
        if (line.rfind("beginning of char ", 0) == 0) {
            std::size_t used = 0;
            current = std::stoi(line.substr(18), &used);
            d.copies[current]++;
            d.commands[current] += line.substr(18 + used) + "\n";
            continue;
        }
        if (line.rfind("Postamble starts", 0) == 0) current = -1;
        if (line.rfind("Character ", 0) == 0) {
            const int c = std::stoi(line.substr(10));
            d.metrics[c] = line.substr(line.find(':'), line.rfind(", loc") - line.find(':'));
            continue;
        }
        if (current >= 0) d.commands[current] += line + "\n";
    }
    return d;
}

class GfEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        font_dir = std::make_unique<TempDir>(false);
        const auto mf = run_process("mf", {"\\mode=ljfour; mag=1; nonstopmode; input ecrm1000"}, "",
                                    font_dir->str());
        ASSERT_TRUE(fs::exists(font_dir->path() / "ecrm1000.600gf")) << mf.output;
        ASSERT_TRUE(fs::exists(font_dir->path() / "ecrm1000.tfm")) << mf.output;
    }
    static void TearDownTestSuite() { font_dir.reset(); }

    static inline std::unique_ptr<TempDir> font_dir;
    TempDir dir{false};

    // The font's files in the test's directory, the GF file under the name Halvora takes.
    void copy_font() {
        fs::copy_file(font_dir->path() / "ecrm1000.tfm", dir.path() / "ecrm1000.tfm");
        fs::copy_file(font_dir->path() / "ecrm1000.600gf", dir.path() / "ecrm1000.gf");
    }

    // Runs Halvora on ecrm1000.gf and checks that every input character is in the output
    // that the code ranges give, under its new code, once, with its raster and metrics.
    // Returns Halvora's console output.
    std::string split_and_compare(const std::string &lo, const std::string &hi) {
        const auto run = run_process(HALVORA_EXE, {"ecrm1000"}, "", dir.str());
        EXPECT_EQ(run.exit_code, 0) << run.output;
        if (run.exit_code != 0) return run.output;
        EXPECT_EQ(run.errors, "");
        const fs::path out[2] = {dir.path() / (lo + ".gf"), dir.path() / (hi + ".gf")};
        for (int k = 0; k < 2; ++k) {
            const auto size = fs::file_size(out[k]);
            EXPECT_EQ(size % 4, 0u);
            EXPECT_NE(run.output.find(std::to_string(size) + " bytes written to GF file " +
                                      std::to_string(k + 1) + "\n"),
                      std::string::npos)
                << run.output;
        }
        const GfDump input = dump_gf(dir.path() / "ecrm1000.gf");
        const GfDump piece[2] = {dump_gf(out[0]), dump_gf(out[1])};
        EXPECT_EQ(input.copies.size(), 256u);
        std::size_t written = 0;
        for (int k = 0; k < 2; ++k) {
            written += piece[k].copies.size();
            for (const auto &[code, n] : piece[k].copies) {
                EXPECT_LT(code, 128);
                EXPECT_EQ(n, 1) << "output " << k + 1 << " code " << code;
            }
        }
        EXPECT_EQ(written, input.copies.size());
        for (const auto &[c, n] : input.copies) {
            const GfDump &p = piece[c / 128];
            const int code = c % 128;
            EXPECT_EQ(p.copies.count(code), 1u) << "character " << c;
            EXPECT_EQ(p.commands.count(code) ? p.commands.at(code) : "", input.commands.at(c))
                << "character " << c;
            EXPECT_EQ(p.metrics.count(code) ? p.metrics.at(code) : "", input.metrics.at(c))
                << "character " << c;
        }
        return run.output;
    }
};

TEST_F(GfEndToEnd, SplitsByHalvaretsSplitMap) {
    copy_font();
    const auto halvaret = run_process(HALVARET_EXE, {"ecrm1000", "ecrml", "ecrmh"}, "", dir.str());
    ASSERT_EQ(halvaret.exit_code, 0) << halvaret.output;
    ASSERT_TRUE(fs::exists(dir.path() / "ecrm1000.vf")) << halvaret.output;
    const std::string out = split_and_compare("ecrml", "ecrmh");
    // The split map as Halvaret wrote it: two local fonts of 128 characters each.
    EXPECT_NE(out.find("VF file: 'Halvaret 1.1 output'\n"
                       "local font 0 = ecrml = GF file 1\n"
                       "local font 1 = ecrmh = GF file 2\n"
                       "GF file 1 will contain 128 characters\n"
                       "GF file 2 will contain 128 characters\n"),
              std::string::npos)
        << out;
}

std::int32_t word(const Bytes &b, std::size_t i) {
    return static_cast<std::int32_t>((std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) |
                                     (std::uint32_t{b[i + 2]} << 8) | b[i + 3]);
}

// A split map made here from the TFM file: codes 0 to 127 to the first local font, codes
// 128 to 255 to the second as 0 to 127, each with its TFM width.
Bytes split_map_from_tfm(const Bytes &tfm) {
    auto half = [&](std::size_t i) { return (tfm[2 * i] << 8) | tfm[2 * i + 1]; };
    const int lh = half(1), bc = half(2), ec = half(3);
    const std::size_t header = 24, char_info = header + 4 * lh;
    const std::size_t widths = char_info + 4 * (ec - bc + 1);
    const std::int32_t checksum = word(tfm, header), design_size = word(tfm, header + 4);
    VfBuilder vf;
    vf.pre("test map", checksum, design_size)
        .fnt_def1(0, 0x11111111, "lo", design_size)
        .fnt_def1(1, 0x22222222, "hi", design_size);
    for (int c = bc; c <= ec; ++c) {
        const int width_index = tfm[char_info + 4 * (c - bc)];
        if (width_index == 0) continue;
        const std::int32_t width = word(tfm, widths + 4 * width_index);
        if (c < 128)
            vf.long_char(c, width, {c});
        else
            vf.long_char(c, width, {vf_fnt_num_1, c - 128});
    }
    return vf.post().bytes;
}

TEST_F(GfEndToEnd, SplitsByASplitMapFromTheTfmWidths) {
    copy_font();
    testing_support::write_file(dir.path() / "ecrm1000.vf",
                                split_map_from_tfm(read_file(dir.path() / "ecrm1000.tfm")));
    split_and_compare("lo", "hi");
    const auto lo = run_process("gftype", {(dir.path() / "lo.gf").string()});
    EXPECT_NE(lo.output.find("check sum = 286331153\n"), std::string::npos) << lo.output;
}

} // namespace
