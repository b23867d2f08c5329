// Halvine on a real font: ecrm1000 generated with METAFONT and packed by gftopk, split by
// the split map that Halvaret writes. PKtype judges the outputs and lists each character's
// packet, which must come through unchanged under its new code; and each PK output, turned
// back into GF by pktogf, holds the same pixels and metrics as Halvora's GF output of the
// same piece.
#include "gf_format.h"
#include "pktype_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;

// What PKtype shows of each packet of a file, by character code: the flag byte and packet
// length and every line that follows, up to the next command. The file positions and the
// code are left out, since they differ between the input and an output.
struct PkDump {
    std::string header; // the design size and checksum lines
    std::map<int, int> copies;
    std::map<int, std::string> packets;
};

PkDump dump_pk(const fs::path &file) {
    const auto t = testing_support::run_pktype(file.string());
    EXPECT_EQ(t.exit_code, 0) << file << "\n" << t.errors;
    EXPECT_EQ(t.output.find("Bad PK file"), std::string::npos) << file << "\n" << t.output;
    EXPECT_NE(t.output.find("bytes read from packed file."), std::string::npos) << file;
    PkDump d;
    std::istringstream in(t.output);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        if (line.rfind("Design size = ", 0) == 0 || line.rfind("Checksum = ", 0) == 0) {
            d.header += line + "\n";
            continue;
        }
        const std::size_t digits = line.find_first_not_of("0123456789");
        const bool command =
            digits > 0 && digits != std::string::npos && line.compare(digits, 1, ":") == 0;
        if (!command) {
            if (current >= 0) d.packets[current] += line + "\n";
            continue;
        }
        current = -1;
        const std::size_t at = line.find("Character = ");
        if (at == std::string::npos) continue;
        std::size_t used = 0;
        current = std::stoi(line.substr(at + 12), &used);
        d.copies[current]++;
        const std::size_t flag = line.find("Flag byte");
        d.packets[current] += line.substr(flag, at - flag) + line.substr(at + 12 + used) + "\n";
    }
    return d;
}

// The characters of a GF file as pixels and metrics, decoded here from the bytes: the black
// pixels (m, n) of each character in METAFONT coordinates, so that two files that paint the
// same pixels with other commands or boxes agree, and dx, dy and width of its locator.
struct GfChar {
    std::set<std::pair<int, int>> black;
    std::int64_t dx = 0, dy = 0, width = 0;
    int located = 0;
};

std::map<int, GfChar> decode_gf(const Bytes &b) {
    std::map<int, GfChar> chars;
    std::size_t i = 0;
    auto u = [&](int n) {
        std::int64_t v = 0;
        for (int k = 0; k < n; ++k)
            v = (v << 8) | (i < b.size() ? b[i++] : 0);
        return v;
    };
    auto s4 = [&] { return static_cast<std::int64_t>(static_cast<std::int32_t>(u(4))); };
    EXPECT_GE(b.size(), 3u);
    if (b.size() < 3 || u(1) != gf_pre || u(1) != gf_id_byte) return chars;
    i += static_cast<std::size_t>(u(1));
    while (i < b.size()) {
        const int command = static_cast<int>(u(1));
        if (command >= gf_xxx1 && command <= gf_xxx4) {
            i += static_cast<std::size_t>(u(command - gf_xxx1 + 1));
        } else if (command == gf_yyy) {
            i += 4;
        } else if (command == gf_no_op) {
        } else if (command == gf_boc || command == gf_boc1) {
            std::int64_t code, min_m, max_n;
            if (command == gf_boc) {
                code = s4();
                s4();
                min_m = s4();
                s4();
                s4();
                max_n = s4();
            } else {
                code = u(1);
                const std::int64_t del_m = u(1), max_m = u(1), del_n = u(1);
                max_n = u(1);
                min_m = max_m - del_m;
                (void)del_n;
            }
            GfChar &ch = chars[static_cast<int>(code & 255)];
            std::int64_t m = min_m, n = max_n;
            bool black = false;
            for (int op = static_cast<int>(u(1)); op != gf_eoc && i < b.size();
                 op = static_cast<int>(u(1))) {
                if (op < gf_boc) {
                    const std::int64_t d = op < gf_paint1 ? op : u(op - gf_paint1 + 1);
                    if (black)
                        for (std::int64_t k = 0; k < d; ++k)
                            ch.black.emplace(static_cast<int>(m + k), static_cast<int>(n));
                    m += d;
                    black = !black;
                } else if (op == gf_skip0 || (op >= gf_skip1 && op < gf_new_row_0)) {
                    n -= 1 + (op == gf_skip0 ? 0 : u(op - gf_skip1 + 1));
                    m = min_m;
                    black = false;
                } else if (op >= gf_new_row_0 && op < gf_xxx1) {
                    n -= 1;
                    m = min_m + (op - gf_new_row_0);
                    black = true;
                } else if (op >= gf_xxx1 && op <= gf_xxx4) {
                    i += static_cast<std::size_t>(u(op - gf_xxx1 + 1));
                } else if (op == gf_yyy) {
                    i += 4;
                } else {
                    EXPECT_EQ(op, gf_no_op) << "at " << i - 1;
                }
            }
        } else if (command == gf_post) {
            i += 9 * 4;
        } else if (command == gf_char_loc || command == gf_char_loc0) {
            GfChar &ch = chars[static_cast<int>(u(1))];
            if (command == gf_char_loc) {
                ch.dx = s4();
                ch.dy = s4();
            } else {
                ch.dx = u(1) << 16;
                ch.dy = 0;
            }
            ch.width = s4();
            s4();
            ch.located++;
        } else {
            EXPECT_EQ(command, gf_post_post) << "at " << i - 1;
            break;
        }
    }
    return chars;
}

std::int64_t tfm_checksum(const fs::path &tfm) {
    const Bytes b = read_file(tfm);
    EXPECT_GE(b.size(), 28u);
    if (b.size() < 28) return -1;
    return (std::int64_t{b[24]} << 24) | (b[25] << 16) | (b[26] << 8) | b[27];
}

class PkEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        font_dir = std::make_unique<TempDir>(false);
        const fs::path d = font_dir->path();
        const auto mf = run_process("mf", {"\\mode=ljfour; mag=1; nonstopmode; input ecrm1000"}, "",
                                    font_dir->str());
        ASSERT_TRUE(fs::exists(d / "ecrm1000.600gf")) << mf.output;
        ASSERT_TRUE(fs::exists(d / "ecrm1000.tfm")) << mf.output;
        const auto pk =
            run_process("gftopk", {"ecrm1000.600gf", "ecrm1000.pk"}, "", font_dir->str());
        ASSERT_TRUE(fs::exists(d / "ecrm1000.pk")) << pk.output << pk.errors;
    }
    static void TearDownTestSuite() { font_dir.reset(); }

    static inline std::unique_ptr<TempDir> font_dir;
    TempDir dir{false};

    // The font's files under the names the programs take, and Halvaret's split map; false
    // when Halvaret wrote none.
    bool prepare() {
        for (const char *name : {"ecrm1000.tfm", "ecrm1000.pk"})
            fs::copy_file(font_dir->path() / name, dir.path() / name);
        fs::copy_file(font_dir->path() / "ecrm1000.600gf", dir.path() / "ecrm1000.gf");
        halvaret = run_process(HALVARET_EXE, {"ecrm1000", "ecrml", "ecrmh"}, "", dir.str());
        return fs::exists(dir.path() / "ecrm1000.vf");
    }

    testing_support::ProcessResult halvaret;
};

TEST_F(PkEndToEnd, EveryCharacterOnceUnderItsNewCode) {
    ASSERT_TRUE(prepare()) << "Halvaret wrote no split map:\n" << halvaret.output;
    ASSERT_EQ(halvaret.exit_code, 0) << halvaret.output;
    const auto run = run_process(HALVINE_EXE, {"ecrm1000"}, "", dir.str());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.errors, "");
    const char *pieces[2] = {"ecrml", "ecrmh"};
    for (int k = 0; k < 2; ++k) {
        const auto size = fs::file_size(dir.path() / (std::string(pieces[k]) + ".pk"));
        EXPECT_EQ(size % 4, 0u);
        EXPECT_NE(run.output.find(std::to_string(size) + " bytes written to PK file " +
                                  std::to_string(k + 1) + "\n"),
                  std::string::npos)
            << run.output;
    }

    const PkDump input = dump_pk(dir.path() / "ecrm1000.pk");
    const PkDump piece[2] = {dump_pk(dir.path() / "ecrml.pk"), dump_pk(dir.path() / "ecrmh.pk")};
    ASSERT_EQ(input.copies.size(), 256u);
    std::size_t written = 0;
    for (int k = 0; k < 2; ++k) {
        // Each output carries the design size of the font and the checksum of its piece.
        const std::string tfm = std::string(pieces[k]) + ".tfm";
        EXPECT_EQ(piece[k].header,
                  input.header.substr(0, input.header.find('\n') + 1) +
                      "Checksum = " + std::to_string(tfm_checksum(dir.path() / tfm)) + "\n");
        written += piece[k].copies.size();
        for (const auto &[code, n] : piece[k].copies) {
            EXPECT_LT(code, 128);
            EXPECT_EQ(n, 1) << "output " << k + 1 << " code " << code;
        }
    }
    EXPECT_EQ(written, input.copies.size());
    for (const auto &[c, n] : input.copies) {
        const PkDump &p = piece[c / 128];
        const int code = c % 128;
        EXPECT_EQ(p.copies.count(code), 1u) << "character " << c;
        EXPECT_EQ(p.packets.count(code) ? p.packets.at(code) : "", input.packets.at(c))
            << "character " << c;
    }
}

// The PK pieces and the GF pieces of one font, from the same split map, hold the same
// characters: pktogf turns each PK piece back into GF, to be compared pixel by pixel.
TEST_F(PkEndToEnd, PiecesMatchTheGfPieces) {
    ASSERT_TRUE(prepare()) << "Halvaret wrote no split map:\n" << halvaret.output;
    ASSERT_EQ(halvaret.exit_code, 0) << halvaret.output;
    const auto halvine = run_process(HALVINE_EXE, {"ecrm1000"}, "", dir.str());
    ASSERT_EQ(halvine.exit_code, 0) << halvine.output;
    const auto halvora = run_process(HALVORA_EXE, {"ecrm1000"}, "", dir.str());
    for (const char *piece : {"ecrml", "ecrmh"}) {
        SCOPED_TRACE(piece);
        const std::string gf = std::string(piece) + ".gf";
        ASSERT_TRUE(fs::exists(dir.path() / gf) && fs::file_size(dir.path() / gf) > 0)
            << "Halvora wrote no " << gf << ":\n"
            << halvora.output;
        const std::string from_pk = std::string(piece) + "-pk.gf";
        const auto back =
            run_process("pktogf", {std::string(piece) + ".pk", from_pk}, "", dir.str());
        ASSERT_EQ(back.exit_code, 0) << back.output << back.errors;
        const auto expected = decode_gf(read_file(dir.path() / gf));
        const auto got = decode_gf(read_file(dir.path() / from_pk));
        EXPECT_EQ(expected.size(), 128u);
        EXPECT_EQ(got.size(), expected.size());
        for (const auto &[code, e] : expected) {
            SCOPED_TRACE(code);
            ASSERT_EQ(got.count(code), 1u);
            const GfChar &g = got.at(code);
            EXPECT_EQ(e.located, 1);
            EXPECT_EQ(g.located, 1);
            EXPECT_TRUE(g.black == e.black)
                << g.black.size() << " black pixels from PK, " << e.black.size() << " in GF";
            EXPECT_EQ(g.dx, e.dx);
            EXPECT_EQ(g.dy, e.dy);
            EXPECT_EQ(g.width, e.width);
        }
    }
}

} // namespace
