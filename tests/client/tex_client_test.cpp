// The split font in the hands of its real clients. ecrm1000 from METAFONT (ljfour, 600 dpi)
// is split by Halvaret, its bitmaps by Halvine, or by Halvora and then gftopk, and the
// pieces are installed in a TEXMFHOME tree where TeX Live looks for them. A line of plain
// TeX with characters above 127 set in ecrm1000 then goes through tex, dvips and dvipdfmx,
// which must take every character from the pieces, with no missing font, no checksum
// mismatch and no font made on the fly (mktexpk and mktextfm are switched off). Then a
// page of every code from 32 to 255, of ecrm1000 and of ecbx1000, rendered by dvipng
// through the split font must be the page of the original font, pixel for pixel.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::TempDir;

// "Grüße, ça" in T1 encoding: ü, ß and ç are codes 0xFC, 0xFF and 0xE7. Five characters
// come from the lower piece (G, r, e, the comma, a), three from the upper one.
const std::string line_tex = "\\nopagenumbers\n"
                             "\\font\\ec=ecrm1000 \\ec Gr^^fc^^ffe, ^^e7a\n"
                             "\\bye\n";

struct ClientCase {
    const char *what;
    std::string lo, hi;           // the piece names typed for Halvaret
    std::string lo_base, hi_base; // the names of the files written and of the VF's fonts
    bool through_gf;              // Halvora and gftopk; otherwise Halvine
};

void PrintTo(const ClientCase &c, std::ostream *os) {
    *os << c.what;
}

std::string read_text(const fs::path &file) {
    const testing_support::Bytes bytes = testing_support::read_file(file);
    return std::string(bytes.begin(), bytes.end());
}

std::string show(const ProcessResult &r) {
    return "exit " + std::to_string(r.exit_code) + "\n" + r.output + r.errors;
}

// ecrm1000 and ecbx1000 from METAFONT at ljfour, 600 dpi, under the names METAFONT and
// gftopk give them: NAME.tfm, NAME.600gf and NAME.600pk. Made once for every test here.
const fs::path &mf_fonts() {
    static const std::unique_ptr<TempDir> fonts = [] {
        auto dir = std::make_unique<TempDir>(false);
        for (const char *font : {"ecrm1000", "ecbx1000"}) {
            const std::string name = font;
            run_process("mf", {"\\mode=ljfour; mag=1; nonstopmode; input " + name}, "", dir->str());
            run_process("gftopk", {name + ".600gf", name + ".600pk"}, "", dir->str());
        }
        return dir;
    }();
    return fonts->path();
}

class TexClient : public ::testing::TestWithParam<ClientCase> {
  protected:
    static void SetUpTestSuite() {
        for (const char *tool : {"mf", "gftopk", "tex", "dvips", "dvipdfmx"})
            ASSERT_TRUE(testing_support::have_tool(tool)) << tool << " is not installed";
        for (const char *name : {"ecrm1000.600gf", "ecrm1000.tfm", "ecrm1000.600pk"})
            ASSERT_TRUE(fs::exists(mf_fonts() / name)) << name << " (METAFONT, gftopk)";
    }
};

TEST_P(TexClient, TypesetsCharactersAboveCode127FromThePieces) {
    const ClientCase &c = GetParam();
    TempDir work(false);
    const fs::path w = work.path();
    fs::copy_file(mf_fonts() / "ecrm1000.tfm", w / "ecrm1000.tfm");
    fs::copy_file(mf_fonts() / "ecrm1000.600pk", w / "ecrm1000.600pk");
    fs::copy_file(mf_fonts() / "ecrm1000.600gf", w / "ecrm1000.gf");

    const auto halvaret = run_process(HALVARET_EXE, {"ecrm1000", c.lo, c.hi}, "", work.str());
    ASSERT_EQ(halvaret.exit_code, 0) << show(halvaret);
    EXPECT_NE(halvaret.output.find("written to " + c.lo_base + ".tfm\n"), std::string::npos)
        << halvaret.output;

    // The tree: metrics in fonts/tfm, the VF file in fonts/vf, bitmaps in
    // fonts/pk/ljfour named as dvips asks for them at 600 dpi (ecrml.600pk).
    const fs::path tree = w / "texmf";
    const fs::path tfm_dir = tree / "fonts/tfm/halva", vf_dir = tree / "fonts/vf/halva";
    const fs::path pk_dir = tree / "fonts/pk/ljfour/halva";
    for (const fs::path &d : {tfm_dir, vf_dir, pk_dir})
        fs::create_directories(d);
    fs::copy_file(w / "ecrm1000.tfm", tfm_dir / "ecrm1000.tfm");
    for (const std::string &base : {c.lo_base, c.hi_base})
        fs::rename(w / (base + ".tfm"), tfm_dir / (base + ".tfm"));
    fs::rename(w / "ecrm1000.vf", vf_dir / "ecrm1000.vf");

    // The splitters find the split map in the tree through VFFONTS.
    const std::vector<std::string> vf_fonts = {"VFFONTS=texmf/fonts/vf/halva"};
    if (c.through_gf) {
        const auto halvora = run_process(HALVORA_EXE, {"ecrm1000"}, "", work.str(), vf_fonts);
        ASSERT_EQ(halvora.exit_code, 0) << show(halvora);
        for (const std::string &base : {c.lo_base, c.hi_base}) {
            const auto pk = run_process(
                "gftopk", {base + ".gf", "texmf/fonts/pk/ljfour/halva/" + base + ".600pk"}, "",
                work.str());
            ASSERT_EQ(pk.exit_code, 0) << show(pk);
        }
    } else {
        // The PK file under the name gftopk gives it, and the pieces under the names dvips
        // asks for (ecrml.600pk), written into the tree's directory as it is named.
        const auto halvine =
            run_process(HALVINE_EXE, {"ecrm1000.600pk", "texmf/fonts/pk/ljfour/halva"}, "",
                        work.str(), vf_fonts);
        ASSERT_EQ(halvine.exit_code, 0) << show(halvine);
    }

    // The document lies in a directory of its own, so that every font comes from the tree.
    const fs::path doc = w / "doc";
    fs::create_directory(doc);
    testing_support::write_text(doc / "line.tex", line_tex);
    const std::vector<std::string> tex_env = {"TEXMFHOME=" + tree.string(), "MKTEXPK=0",
                                              "MKTEXTFM=0", "MKTEXMF=0"};
    const auto tex =
        run_process("tex", {"-interaction=nonstopmode", "line.tex"}, "", doc.string(), tex_env);
    ASSERT_EQ(tex.exit_code, 0) << show(tex);
    const std::string log = read_text(doc / "line.log");
    EXPECT_EQ(log.find("Missing character"), std::string::npos) << log;

    const auto dvips =
        run_process("dvips", {"-M", "-q", "line.dvi", "-o", "line.ps"}, "", doc.string(), tex_env);
    EXPECT_EQ(dvips.exit_code, 0) << show(dvips);
    EXPECT_EQ(dvips.errors, "") << "dvips reports a missing font or a checksum mismatch";
    const std::map<std::string, int> expected = {{c.lo_base, 5}, {c.hi_base, 3}};
    EXPECT_EQ(testing_support::dvips_bitmap_fonts(read_text(doc / "line.ps")), expected);

    // dvipdfmx reads the pieces' metrics too, and stops when a font is missing.
    const auto pdf =
        run_process("dvipdfmx", {"-q", "line.dvi", "-o", "line.pdf"}, "", doc.string(), tex_env);
    EXPECT_EQ(pdf.exit_code, 0) << show(pdf);
    EXPECT_EQ(pdf.errors, "");
    EXPECT_TRUE(fs::exists(doc / "line.pdf"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TexClient,
    ::testing::Values(ClientCase{"short names, PK pieces from Halvine", "ecrml", "ecrmh", "ecrml",
                                 "ecrmh", false},
                      // The long names reach the disk, the VF file and the bitmaps shortened.
                      ClientCase{"long names, GF pieces from Halvora packed by gftopk", "ecrmlower",
                                 "ecrmupper", "ecrmlwer", "ecrmuper", true}));

// The page that proves the split: every code of the font from 32 to 255, sixteen to a
// line, typeset once and rendered twice by dvipng, from a tree that holds the original
// font's bitmaps and from one that holds its VF file and the pieces' bitmaps. Both must
// give the same picture, pixel for pixel.
struct PageCase {
    const char *what;
    std::string font;
    bool through_gf; // GF pieces from Halvora packed by gftopk; otherwise PK pieces from Halvine
};

void PrintTo(const PageCase &c, std::ostream *os) {
    *os << c.what;
}

std::string page_tex(const std::string &font) {
    std::string tex = "\\nopagenumbers\\parindent=0pt\\font\\f=" + font + " \\f\n";
    for (int row = 2; row < 16; ++row) {
        tex += "\\line{";
        for (int c = row * 16; c < row * 16 + 16; ++c)
            tex += "\\char" + std::to_string(c);
        tex += "\\hfil}\n";
    }
    return tex + "\\bye\n";
}

// A picture as dvipng wrote it: its size from the PNG header, and the whole file. Both
// pages are drawn by the same dvipng with the same options and two colours (-Q 1), so the
// same pixels give the same file: equal files are equal pictures, and a pixel that differs
// makes the files differ.
struct Picture {
    std::uint32_t width = 0, height = 0;
    testing_support::Bytes file;
};

bool read_png(const fs::path &path, Picture &picture) {
    picture.file = testing_support::read_file(path);
    const testing_support::Bytes &b = picture.file;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin())) return false;
    if (std::string(b.begin() + 12, b.begin() + 16) != "IHDR") return false;
    auto be32 = [&b](std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
               std::uint32_t{b[at + 2]} << 8 | std::uint32_t{b[at + 3]};
    };
    picture.width = be32(16);
    picture.height = be32(20);
    return true;
}

class PageProof : public ::testing::TestWithParam<PageCase> {
  protected:
    static void SetUpTestSuite() {
        for (const char *tool : {"mf", "gftopk", "tex", "dvipng"})
            ASSERT_TRUE(testing_support::have_tool(tool)) << tool << " is not installed";
    }
};

TEST_P(PageProof, RendersIdenticalToTheOriginalFont) {
    const PageCase &c = GetParam();
    const std::string &f = c.font;
    for (const std::string ext : {".tfm", ".600gf", ".600pk"})
        ASSERT_TRUE(fs::exists(mf_fonts() / (f + ext))) << f + ext << " (METAFONT, gftopk)";
    TempDir work(false);
    const fs::path w = work.path();
    for (const std::string ext : {".tfm", ".600gf", ".600pk"})
        fs::copy_file(mf_fonts() / (f + ext), w / (f + ext));
    const std::string lo = f.substr(0, 4) + "l", hi = f.substr(0, 4) + "h";

    // The pieces under the names of a TeX tree, no file renamed by hand.
    const auto halvaret = run_process(HALVARET_EXE, {f, lo, hi}, "", work.str());
    ASSERT_EQ(halvaret.exit_code, 0) << show(halvaret);
    if (c.through_gf) {
        const auto halvora = run_process(HALVORA_EXE, {f + ".600gf"}, "", work.str());
        ASSERT_EQ(halvora.exit_code, 0) << show(halvora);
        for (const std::string &piece : {lo, hi}) {
            const auto pk =
                run_process("gftopk", {piece + ".600gf", piece + ".600pk"}, "", work.str());
            ASSERT_EQ(pk.exit_code, 0) << show(pk);
        }
    } else {
        const auto halvine = run_process(HALVINE_EXE, {f + ".600pk"}, "", work.str());
        ASSERT_EQ(halvine.exit_code, 0) << show(halvine);
    }

    // Two trees: the original font, and the split one (its TFM, the VF and the pieces).
    const fs::path original = w / "original", split = w / "split";
    for (const fs::path &tree : {original, split}) {
        fs::create_directories(tree / "fonts/tfm/halva");
        fs::create_directories(tree / "fonts/pk/ljfour/halva");
        fs::copy_file(w / (f + ".tfm"), tree / "fonts/tfm/halva" / (f + ".tfm"));
    }
    fs::copy_file(w / (f + ".600pk"), original / "fonts/pk/ljfour/halva" / (f + ".600pk"));
    fs::create_directories(split / "fonts/vf/halva");
    fs::copy_file(w / (f + ".vf"), split / "fonts/vf/halva" / (f + ".vf"));
    for (const std::string &piece : {lo, hi}) {
        fs::copy_file(w / (piece + ".tfm"), split / "fonts/tfm/halva" / (piece + ".tfm"));
        fs::copy_file(w / (piece + ".600pk"), split / "fonts/pk/ljfour/halva" / (piece + ".600pk"));
    }

    const fs::path doc = w / "doc";
    fs::create_directory(doc);
    testing_support::write_text(doc / "page.tex", page_tex(f));
    const std::vector<std::string> no_making = {"MKTEXPK=0", "MKTEXTFM=0", "MKTEXMF=0"};
    std::vector<std::string> tex_env = no_making;
    tex_env.push_back("TEXMFHOME=" + original.string());
    const auto tex =
        run_process("tex", {"-interaction=nonstopmode", "page.tex"}, "", doc.string(), tex_env);
    ASSERT_EQ(tex.exit_code, 0) << show(tex);

    // dvipng in the mode of the bitmaps, without anti-aliasing, each run with a fresh
    // TEXMFVAR, so that no bitmap made earlier for another mode is found first.
    Picture pictures[2];
    const fs::path trees[2] = {original, split};
    for (int i = 0; i < 2; ++i) {
        const fs::path var = w / ("var" + std::to_string(i));
        fs::create_directory(var);
        std::vector<std::string> env = no_making;
        env.push_back("TEXMFHOME=" + trees[i].string());
        env.push_back("TEXMFVAR=" + var.string());
        const std::string png = "page" + std::to_string(i) + ".png";
        const auto dvipng = run_process("dvipng",
                                        {"--freetype0", "--mode", "ljfour", "--bdpi", "600", "-D",
                                         "600", "-Q", "1", "-T", "tight", "-o", png, "page.dvi"},
                                        "", doc.string(), env);
        ASSERT_EQ(dvipng.exit_code, 0) << show(dvipng);
        EXPECT_EQ(dvipng.output.find("not found"), std::string::npos) << show(dvipng);
        EXPECT_EQ(testing_support::files_below(var), std::vector<std::string>{})
            << "a bitmap was missing from the tree and made elsewhere";
        ASSERT_TRUE(read_png(doc / png, pictures[i])) << png;
    }
    // The page is not blank: cut tight to its ink (-T tight), the original's fourteen lines
    // of glyphs span well over an inch each way at 600 dpi.
    EXPECT_GT(pictures[0].width, 1000u) << "the original page holds too little ink";
    EXPECT_GT(pictures[0].height, 1000u) << "the original page holds too little ink";
    EXPECT_EQ(pictures[1].width, pictures[0].width);
    EXPECT_EQ(pictures[1].height, pictures[0].height);
    EXPECT_TRUE(pictures[1].file == pictures[0].file) << "the page through the split font differs";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageProof,
    ::testing::Values(PageCase{"ecrm1000 through PK pieces", "ecrm1000", false},
                      PageCase{"ecrm1000 through GF pieces", "ecrm1000", true},
                      PageCase{"ecbx1000 through PK pieces", "ecbx1000", false},
                      PageCase{"ecbx1000 through GF pieces", "ecbx1000", true}));

} // namespace
