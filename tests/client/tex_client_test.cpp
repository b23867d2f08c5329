// The split font in the hands of its real clients. ecrm1000 from METAFONT (ljfour, 600 dpi)
// is split by Halvaret, its bitmaps by Halvine, or by Halvora and then gftopk, and the
// pieces are installed in a TEXMFHOME tree where TeX Live looks for them. A line of plain
// TeX with characters above 127 set in ecrm1000 then goes through tex, dvips and dvipdfmx,
// which must take every character from the pieces, with no missing font, no checksum
// mismatch and no font made on the fly (mktexpk and mktextfm are switched off).
#include "test_support.h"

#include <gtest/gtest.h>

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

// The bitmap fonts that dvips put into its PostScript, by name, with the number of
// characters it took from each ("%DVIPSBitmapFont: Fa ecrml 10 5").
std::map<std::string, int> bitmap_fonts(const std::string &ps) {
    std::map<std::string, int> fonts;
    std::istringstream in(ps);
    std::string line;
    const std::string tag = "%DVIPSBitmapFont: ";
    while (std::getline(in, line)) {
        if (line.rfind(tag, 0) != 0) continue;
        std::istringstream words(line.substr(tag.size()));
        std::string id, name, size;
        int count = -1;
        words >> id >> name >> size >> count;
        fonts[name] += count;
    }
    return fonts;
}

std::string read_text(const fs::path &file) {
    const testing_support::Bytes bytes = testing_support::read_file(file);
    return std::string(bytes.begin(), bytes.end());
}

std::string show(const ProcessResult &r) {
    return "exit " + std::to_string(r.exit_code) + "\n" + r.output + r.errors;
}

class TexClient : public ::testing::TestWithParam<ClientCase> {
  protected:
    static void SetUpTestSuite() {
        for (const char *tool : {"mf", "gftopk", "tex", "dvips", "dvipdfmx"})
            ASSERT_TRUE(testing_support::have_tool(tool)) << tool << " is not installed";
        font_dir = std::make_unique<TempDir>(false);
        const auto mf = run_process("mf", {"\\mode=ljfour; mag=1; nonstopmode; input ecrm1000"}, "",
                                    font_dir->str());
        ASSERT_TRUE(fs::exists(font_dir->path() / "ecrm1000.600gf")) << mf.output;
        ASSERT_TRUE(fs::exists(font_dir->path() / "ecrm1000.tfm")) << mf.output;
        const auto pk =
            run_process("gftopk", {"ecrm1000.600gf", "ecrm1000.pk"}, "", font_dir->str());
        ASSERT_TRUE(fs::exists(font_dir->path() / "ecrm1000.pk")) << show(pk);
    }
    static void TearDownTestSuite() { font_dir.reset(); }

    static inline std::unique_ptr<TempDir> font_dir;
};

TEST_P(TexClient, TypesetsCharactersAboveCode127FromThePieces) {
    const ClientCase &c = GetParam();
    TempDir work(false);
    const fs::path w = work.path();
    fs::copy_file(font_dir->path() / "ecrm1000.tfm", w / "ecrm1000.tfm");
    fs::copy_file(font_dir->path() / "ecrm1000.pk", w / "ecrm1000.pk");
    fs::copy_file(font_dir->path() / "ecrm1000.600gf", w / "ecrm1000.gf");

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
        const auto halvine = run_process(HALVINE_EXE, {"ecrm1000", "texmf/fonts/pk/ljfour/halva/"},
                                         "", work.str(), vf_fonts);
        ASSERT_EQ(halvine.exit_code, 0) << show(halvine);
        for (const std::string &base : {c.lo_base, c.hi_base})
            fs::rename(pk_dir / (base + ".pk"), pk_dir / (base + ".600pk"));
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
    EXPECT_EQ(bitmap_fonts(read_text(doc / "line.ps")), expected);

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

} // namespace
