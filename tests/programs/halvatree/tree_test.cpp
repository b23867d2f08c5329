// halvatree end to end: a tree for ecrm1000, ecbx1200 and tcrm1000 at 600 dpi, judged by
// TeX's own tools (tex, dvips, dvipng, kpsewhich); a re-run that changes nothing; piece names
// that would collide; a font that fails halfway; files of the tree it did not write.
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::TempDir;

std::string read_text(const fs::path &file) {
    const auto bytes = testing_support::read_file(file);
    return std::string(bytes.begin(), bytes.end());
}

std::string show(const ProcessResult &r) {
    return "exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.output + "stderr:\n" +
           r.errors;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every file below a folder, hidden ones included, with its size, time and bytes: two
// equal snapshots mean nothing was written, replaced, added or removed.
struct Entry {
    std::uintmax_t size;
    fs::file_time_type time;
    std::string bytes;
    bool operator==(const Entry &) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const fs::path &dir) {
    Snapshot s;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_directory())
            s[rel + "/"] = {0, e.last_write_time(), ""};
        else
            s[rel] = {e.file_size(), e.last_write_time(), read_text(e.path())};
    }
    return s;
}

std::vector<std::string> differences(const Snapshot &a, const Snapshot &b) {
    std::vector<std::string> diff;
    for (const auto &[k, v] : a)
        if (!b.count(k) || !(b.at(k) == v)) diff.push_back(k);
    for (const auto &[k, v] : b)
        if (!a.count(k)) diff.push_back(k);
    return diff;
}

// The piece names recorded in a tree's manifest, by font.
std::map<std::string, std::pair<std::string, std::string>> pieces_of(const fs::path &tree) {
    std::map<std::string, std::pair<std::string, std::string>> pieces;
    for (const auto &line : lines_of(read_text(tree / ".halvatree/manifest"))) {
        std::istringstream w(line);
        std::string tag, font, lo, hi;
        w >> tag >> font >> lo >> hi;
        if (tag == "pieces") pieces[font] = {lo, hi};
    }
    return pieces;
}

// The names of the local fonts of a VF file (fnt_def1 records after the preamble).
std::vector<std::string> vf_fonts(const fs::path &vf) {
    const std::string b = read_text(vf);
    std::vector<std::string> names;
    if (b.size() < 3) return names;
    std::size_t at = 3 + static_cast<unsigned char>(b[2]) + 8;
    while (at < b.size() && static_cast<unsigned char>(b[at]) == 243) {
        const std::size_t a = static_cast<unsigned char>(b[at + 14]),
                          l = static_cast<unsigned char>(b[at + 15]);
        names.push_back(b.substr(at + 16 + a, l));
        at += 16 + a + l;
    }
    return names;
}

const std::vector<std::string> family = {"ecrm1000", "ecbx1200", "tcrm1000"};

ProcessResult halvatree(const std::vector<std::string> &args,
                        const std::vector<std::string> &env = {}, const std::string &cwd = "") {
    return run_process(HALVATREE_EXE, args, "", cwd, env);
}

// One tree made for the whole suite: the three fonts (two named on the command line, one in
// a font list) and cmr10, which has no character above 127.
class HalvatreeTree : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const char *tool : {"kpsewhich", "mf", "gftopk", "tex", "dvips", "dvipng"})
            if (!testing_support::have_tool(tool)) {
                missing = std::string(tool) + " is not installed";
                return;
            }
        work = std::make_unique<TempDir>(false);
        tree = work->path() / "texmf-split";
        testing_support::write_text(work->path() / "fonts.txt", "# the family\ntcrm1000\n");
        const auto start = std::chrono::steady_clock::now();
        first = halvatree({"--mode", "ljfour", "--dpi", "600", "--tree", tree.string(), "-j", "2",
                           "ecrm1000", "ecbx1200", "cmr10", "--fonts",
                           (work->path() / "fonts.txt").string()});
        first_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        made = snapshot(tree);
    }
    static void TearDownTestSuite() { work.reset(); }

    void SetUp() override {
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_EQ(first.exit_code, 0) << show(first);
    }

    // A copy of the finished tree for a test that changes it.
    static fs::path copy_of_tree(const TempDir &dir) {
        const fs::path copy = dir.path() / "tree";
        fs::copy(tree, copy, fs::copy_options::recursive);
        return copy;
    }

    static inline std::unique_ptr<TempDir> work;
    static inline fs::path tree;
    static inline ProcessResult first;
    static inline double first_seconds = 0;
    static inline Snapshot made;
    static inline std::string missing;
};

TEST_F(HalvatreeTree, InstallsEveryFontWithTheNamesDriversLookFor) {
    const auto pieces = pieces_of(tree);
    ASSERT_EQ(pieces.size(), 3u) << read_text(tree / ".halvatree/manifest");
    std::set<std::string> names;
    std::vector<std::string> expected = {"ls-R"};
    for (const auto &font : family) {
        ASSERT_TRUE(pieces.count(font)) << font;
        const auto &[lo, hi] = pieces.at(font);
        for (const auto &p : {lo, hi}) {
            EXPECT_LE(p.size(), 8u) << p;
            EXPECT_TRUE(names.insert(p).second) << p << " named twice";
            expected.push_back("fonts/tfm/halva/split/" + p + ".tfm");
            expected.push_back("fonts/pk/ljfour/halva/split/" + p + ".600pk");
        }
        expected.push_back("fonts/vf/halva/split/" + font + ".vf");
        EXPECT_EQ(vf_fonts(tree / "fonts/vf/halva/split" / (font + ".vf")),
                  (std::vector<std::string>{lo, hi}))
            << font;
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> files;
    for (const auto &f : testing_support::files_below(tree))
        if (f.rfind(".halvatree", 0) != 0) files.push_back(f);
    EXPECT_EQ(files, expected);

    // One line per font, the summary, nothing from the tools and nothing on standard error;
    // their output is in one log per font.
    const auto out = lines_of(first.output);
    ASSERT_EQ(out.size(), 5u) << show(first);
    EXPECT_NE(first.output.find("cmr10: skipped: no character above 127"), std::string::npos);
    for (const auto &font : family)
        EXPECT_NE(first.output.find("] " + font + ": split into " + pieces.at(font).first + " + " +
                                    pieces.at(font).second),
                  std::string::npos)
            << font;
    EXPECT_EQ(
        out.back().rfind("halvatree: 3 fonts split, 0 up to date, 1 skipped, 0 failed, in ", 0), 0u)
        << out.back();
    EXPECT_EQ(first.errors, "");
    for (const auto &font : family) {
        const std::string log = read_text(tree / ".halvatree/log" / (font + "-ljfour-600.log"));
        EXPECT_NE(log.find("This is Halvaret"), std::string::npos) << font;
        EXPECT_NE(log.find("This is Halvine"), std::string::npos) << font;
    }
    for (const char *tool : {"This is METAFONT", "This is Halv", "gftopk"})
        EXPECT_EQ(first.output.find(tool), std::string::npos) << tool;

    // kpathsea's database of the tree lists the files, and with the tree as TEXMFHOME the
    // split VF is the one TeX's tools find.
    const std::string ls_r = read_text(tree / "ls-R");
    EXPECT_EQ(ls_r.rfind("% ls-R -- filename database for kpathsea; do not change this line.\n", 0),
              0u);
    EXPECT_NE(ls_r.find("./fonts/vf/halva/split:\necbx1200.vf\necrm1000.vf\ntcrm1000.vf\n"),
              std::string::npos)
        << ls_r;
    const auto found =
        run_process("kpsewhich", {"ecrm1000.vf", pieces.at("ecrm1000").second + ".tfm"}, "", "",
                    {"TEXMFHOME=" + tree.string()});
    EXPECT_EQ(
        found.output,
        (tree / "fonts/vf/halva/split/ecrm1000.vf").string() + "\n" +
            (tree / "fonts/tfm/halva/split" / (pieces.at("ecrm1000").second + ".tfm")).string() +
            "\n");

    // A tree marked "!!" is searched through its ls-R alone: the database finds every file.
    const std::string marked = "!!" + tree.string();
    const auto through_db =
        run_process("kpsewhich",
                    {"-mode=ljfour", "ecrm1000.vf", pieces.at("ecrm1000").first + ".tfm",
                     pieces.at("ecrm1000").second + ".600pk"},
                    "", "", {"TEXMF=" + marked, "TEXMFDBS=" + marked});
    EXPECT_EQ(lines_of(through_db.output).size(), 3u) << show(through_db);
}

TEST_F(HalvatreeTree, APageThroughThePiecesIsThePageOfTheOriginalFonts) {
    TempDir dir(false);
    const fs::path d = dir.path();
    // Every code from 32 to 255 of the three fonts.
    std::string page =
        "\\nopagenumbers\\hsize=6in\\parindent=0pt\n"
        "\\def\\row#1#2{\\count255=#1 \\loop\\char\\count255 \\advance\\count255 by 1 "
        "\\ifnum\\count255<#2 \\repeat\\par}\n";
    int n = 0;
    for (const auto &font : family) {
        const std::string id = std::string("\\f") + static_cast<char>('a' + n++);
        page += "\\font" + id + "=" + font + " " + id + " \\row{32}{128}\\row{128}{256}\n";
    }
    page += "\\bye\n";
    testing_support::write_text(d / "page.tex", page);
    const auto tex = run_process("tex", {"-interaction=batchmode", "page.tex"}, "", d.string());
    ASSERT_TRUE(fs::exists(d / "page.dvi")) << show(tex);

    // dvips with the tree as TEXMFHOME and no font made on the fly takes every character
    // from the pieces' bitmaps.
    fs::create_directories(d / "var-dvips");
    const auto dvips =
        run_process("dvips", {"-M", "page.dvi", "-o", "page.ps"}, "", d.string(),
                    {"TEXMFHOME=" + tree.string(), "TEXMFVAR=" + (d / "var-dvips").string(),
                     "MKTEXPK=0", "MKTEXTFM=0"});
    ASSERT_EQ(dvips.exit_code, 0) << show(dvips);
    const auto used = testing_support::dvips_bitmap_fonts(read_text(d / "page.ps"));
    std::map<std::string, int> expected_fonts;
    for (const auto &[font, p] : pieces_of(tree)) {
        EXPECT_GT(used.count(p.first), 0u) << p.first;
        EXPECT_GT(used.count(p.second), 0u) << p.second;
        EXPECT_EQ(used.count(font), 0u) << font << " was drawn from its own bitmaps";
    }
    EXPECT_EQ(used.size(), 6u);
    EXPECT_NE(dvips.errors.find((tree / "fonts/pk/ljfour/halva/split").string()), std::string::npos)
        << dvips.errors;

    // dvipng from ljfour bitmaps at 600 dpi, each time with a fresh TEXMFVAR: through the
    // tree, and through the original fonts (made by METAFONT on the fly into that TEXMFVAR).
    const std::vector<std::string> render = {"--freetype0", "--mode", "ljfour", "--bdpi",
                                             "600",         "-D",     "600",    "-Q",
                                             "1",           "-T",     "tight",  "-o"};
    auto png = [&](const std::string &name, const fs::path &home) {
        const fs::path var = d / ("var-" + name);
        fs::create_directories(var);
        auto args = render;
        args.push_back(name + "%d.png");
        args.push_back("page.dvi");
        const auto r = run_process("dvipng", args, "", d.string(),
                                   {"TEXMFHOME=" + home.string(), "TEXMFVAR=" + var.string()});
        EXPECT_EQ(r.exit_code, 0) << show(r);
        return var;
    };
    fs::create_directories(d / "empty-home");
    const fs::path split_var = png("split", tree);
    const fs::path original_var = png("original", d / "empty-home");
    EXPECT_TRUE(!fs::exists(split_var / "fonts"))
        << "a bitmap was missing from the tree and made on the fly";
    EXPECT_TRUE(fs::exists(original_var / "fonts")) << "the original fonts were not made";
    const auto split_png = testing_support::read_file(d / "split1.png");
    ASSERT_GT(split_png.size(), 10000u) << "an empty page";
    EXPECT_TRUE(split_png == testing_support::read_file(d / "original1.png"))
        << "the pages differ: " << d;
}

TEST_F(HalvatreeTree, ASecondRunChangesNothingAndIsFast) {
    const auto start = std::chrono::steady_clock::now();
    const auto again = halvatree({"--mode", "ljfour", "--dpi", "600", "--tree", tree.string(),
                                  "ecrm1000", "ecbx1200", "cmr10", "tcrm1000"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(again.exit_code, 0) << show(again);
    EXPECT_EQ(differences(made, snapshot(tree)), std::vector<std::string>{});
    EXPECT_NE(again.output.find("halvatree: 0 fonts split, 3 up to date, 1 skipped, 0 failed"),
              std::string::npos)
        << again.output;
    // Under a second in an optimised build; the sanitizers' build is given more room.
    EXPECT_LT(seconds, 5.0);
    EXPECT_LT(seconds, first_seconds) << "the re-run did the work again";
}

TEST_F(HalvatreeTree, AFontThatFailsHalfwayLeavesTheTreeAsItWas) {
    TempDir dir(false);
    const fs::path copy = copy_of_tree(dir);
    const Snapshot before = snapshot(copy);
    // tcrm1000's install stops after its first file is in place; nosuchfont has no source;
    // ecrm1000 goes on and gets its 300 dpi bitmaps.
    const auto r = halvatree(
        {"--dpi", "300", "--tree", copy.string(), "tcrm1000", "nosuchfont", "ecrm1000", "../x"},
        {"HALVATREE_FAULT=tcrm1000"});
    EXPECT_EQ(r.exit_code, 1) << show(r);
    const auto errors = lines_of(r.errors);
    ASSERT_EQ(errors.size(), 3u) << show(r);
    EXPECT_EQ(errors[0], "halvatree: nosuchfont: the TeX installation has no TFM file or METAFONT "
                         "source of this name");
    EXPECT_EQ(errors[1],
              "halvatree: ../x: not a font name (1 to 64 lower-case letters, digits, - and _)");
    EXPECT_EQ(errors[2].rfind(
                  "halvatree: tcrm1000: install stopped after fonts/pk/ljfour/halva/split/", 0),
              0u)
        << errors[2];
    EXPECT_NE(r.output.find("1 font split, 0 up to date, 0 skipped, 3 failed"), std::string::npos)
        << r.output;

    const auto pieces = pieces_of(copy);
    std::vector<std::string> changed = differences(before, snapshot(copy));
    const std::string pk = "fonts/pk/ljfour/halva/split/";
    // The folders that gained or lost an entry count as changed too.
    std::vector<std::string> expected = {".halvatree/",
                                         ".halvatree/log/",
                                         pk,
                                         ".halvatree/log/ecrm1000-ljfour-300.log",
                                         ".halvatree/log/tcrm1000-ljfour-300.log",
                                         ".halvatree/manifest",
                                         "ls-R",
                                         pk + pieces.at("ecrm1000").first + ".300pk",
                                         pk + pieces.at("ecrm1000").second + ".300pk"};
    std::sort(changed.begin(), changed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected);
    const std::string manifest = read_text(copy / ".halvatree/manifest");
    EXPECT_NE(manifest.find("made ecrm1000 ljfour 300 "), std::string::npos);
    EXPECT_EQ(manifest.find("made tcrm1000 ljfour 300 "), std::string::npos);
    EXPECT_EQ(manifest.find("tcrm100l.300pk"), std::string::npos);
}

// A run killed among the renames of an install leaves files that the next run takes as its
// own: it finishes the font and leaves no pending note and no staging folder.
TEST_F(HalvatreeTree, ARunKilledDuringAnInstallIsFinishedByTheNext) {
    TempDir dir(false);
    const fs::path copy = copy_of_tree(dir);
    auto r = halvatree({"--dpi", "300", "--tree", copy.string(), "ecrm1000"},
                       {"HALVATREE_FAULT=ecrm1000:crash"});
    EXPECT_EQ(r.exit_code, 137) << show(r);
    const std::string pk = "fonts/pk/ljfour/halva/split/";
    const auto pieces = pieces_of(copy).at("ecrm1000");
    const bool lower_in = fs::exists(copy / pk / (pieces.first + ".300pk"));
    const bool upper_in = fs::exists(copy / pk / (pieces.second + ".300pk"));
    EXPECT_TRUE(lower_in != upper_in) << "one file of the font was renamed into place";
    EXPECT_NE(read_text(copy / ".halvatree/manifest").find("pending ecrm1000 " + pk),
              std::string::npos);

    r = halvatree({"--dpi", "300", "--tree", copy.string(), "ecrm1000"});
    EXPECT_EQ(r.exit_code, 0) << show(r);
    EXPECT_TRUE(fs::exists(copy / pk / (pieces.first + ".300pk")));
    EXPECT_TRUE(fs::exists(copy / pk / (pieces.second + ".300pk")));
    const std::string manifest = read_text(copy / ".halvatree/manifest");
    EXPECT_EQ(manifest.find("pending "), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("made ecrm1000 ljfour 300 "), std::string::npos) << manifest;
    for (const auto &e : fs::directory_iterator(copy / ".halvatree"))
        EXPECT_NE(e.path().filename().string().rfind("stage-", 0), 0u) << e.path();
}

TEST_F(HalvatreeTree, FilesItDidNotWriteAreKept) {
    TempDir dir(false);
    const fs::path copy = copy_of_tree(dir);
    const auto pieces = pieces_of(copy);
    const std::string pk = "fonts/pk/ljfour/halva/split/";
    // A file of the user's where a 300 dpi piece would go, one of the tree's files edited
    // since it was written, and a file of the user's elsewhere in the tree.
    const fs::path foreign = copy / pk / (pieces.at("ecrm1000").first + ".300pk");
    testing_support::write_text(foreign, "mine");
    const fs::path edited = copy / "fonts/vf/halva/split/ecbx1200.vf";
    testing_support::write_text(edited, "edited");
    fs::create_directories(copy / "fonts/tfm/public/mine");
    testing_support::write_text(copy / "fonts/tfm/public/mine/other.tfm", "other");

    auto r = halvatree({"--dpi", "300", "--tree", copy.string(), "ecrm1000", "tcrm1000"});
    EXPECT_EQ(r.exit_code, 1) << show(r);
    EXPECT_EQ(r.errors, "halvatree: ecrm1000: " + pk + pieces.at("ecrm1000").first +
                            ".300pk is in the tree and was not written by halvatree for ecrm1000; "
                            "it is left as it is\n");
    EXPECT_EQ(read_text(foreign), "mine");
    EXPECT_FALSE(fs::exists(copy / pk / (pieces.at("ecrm1000").second + ".300pk")));
    EXPECT_TRUE(fs::exists(copy / pk / (pieces.at("tcrm1000").second + ".300pk")));
    EXPECT_NE(read_text(copy / "ls-R").find("./fonts/tfm/public/mine:\nother.tfm\n"),
              std::string::npos);

    r = halvatree({"--tree", copy.string(), "ecbx1200"});
    EXPECT_EQ(r.exit_code, 1) << show(r);
    EXPECT_EQ(r.errors, "halvatree: ecbx1200: fonts/vf/halva/split/ecbx1200.vf was changed since "
                        "halvatree wrote it; it is left as it is\n");
    EXPECT_EQ(read_text(edited), "edited");
    EXPECT_EQ(read_text(copy / "fonts/tfm/public/mine/other.tfm"), "other");
}

// A folder of the tree that is a link to a folder outside: nothing is written through it,
// and a link that makes the tree cyclic is walked once (ls-R and the names in the tree).
TEST_F(HalvatreeTree, WritesNothingThroughALinkOutOfTheTree) {
    TempDir dir(false);
    const fs::path copy = copy_of_tree(dir);
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    fs::remove_all(copy / "fonts/pk/ljfour/halva/split");
    fs::create_directory_symlink(outside, copy / "fonts/pk/ljfour/halva/split");
    fs::create_directory_symlink(copy / "fonts", copy / "fonts/tfm/loop");
    const auto r = halvatree({"--dpi", "300", "--tree", copy.string(), "ecrm1000", "tcrm1000"});
    EXPECT_EQ(r.exit_code, 1) << show(r);
    const std::string why = ": fonts/pk/ljfour/halva/split in the tree is a symbolic link; nothing "
                            "is written through it";
    auto errors = lines_of(r.errors);
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors,
              (std::vector<std::string>{"halvatree: ecrm1000" + why, "halvatree: tcrm1000" + why}));
    EXPECT_TRUE(fs::is_empty(outside));
    // A run that changes the tree walks the loop once for ls-R.
    fs::remove(copy / "fonts/pk/ljfour/halva/split");
    const auto again = halvatree({"--tree", copy.string(), "ecbx1200"});
    EXPECT_EQ(again.exit_code, 0) << show(again);
    const std::string ls_r = read_text(copy / "ls-R");
    EXPECT_NE(ls_r.find("./fonts/tfm/halva/split:\n"), std::string::npos) << ls_r;
    EXPECT_EQ(ls_r.find("./fonts/tfm/loop/"), std::string::npos) << ls_r;
}

// Two fonts whose first seven letters are the same, known only by their METAFONT sources (a
// folder on MFINPUTS): their plain piece names would be one. The first one installed keeps
// its names when the second comes, at every resolution.
TEST_F(HalvatreeTree, PieceNamesThatWouldCollideAreMadeDistinct) {
    TempDir dir(false);
    const fs::path src = dir.path() / "src", t = dir.path() / "tree";
    fs::create_directories(src);
    testing_support::write_text(src / "halvtst2.mf", "input ecrm1000\n");
    testing_support::write_text(src / "halvtst1.mf", "input ecbx1000\n");
    // A file of the user's with the name the first font would take otherwise.
    fs::create_directories(t / "fonts/tfm/public");
    testing_support::write_text(t / "fonts/tfm/public/halvt01l.tfm", "not a piece");
    const std::vector<std::string> env = {"MFINPUTS=" + src.string() + ":"};

    // A third font whose first piece name would be a font of the TeX installation (txfonts'
    // t1xbsssl), when the installation has it.
    const bool shadow = run_process("kpsewhich", {"t1xbsssl.tfm"}).exit_code == 0;
    testing_support::write_text(src / "t1xbsssq.mf", "input ecrm1000\n");

    auto r = halvatree({"--tree", t.string(), "halvtst2"}, env);
    ASSERT_EQ(r.exit_code, 0) << show(r);
    std::vector<std::string> args = {"--tree", t.string(), "halvtst1", "halvtst2"};
    if (shadow) args.push_back("t1xbsssq");
    r = halvatree(args, env);
    ASSERT_EQ(r.exit_code, 0) << show(r);
    r = halvatree({"--tree", t.string(), "--dpi", "300", "halvtst1", "halvtst2"}, env);
    ASSERT_EQ(r.exit_code, 0) << show(r);
    auto pieces = pieces_of(t);
    EXPECT_EQ(pieces.at("halvtst2"),
              std::make_pair(std::string("halvtstl"), std::string("halvtsth")));
    EXPECT_EQ(pieces.at("halvtst1"),
              std::make_pair(std::string("halvt02l"), std::string("halvt02h")));
    if (shadow) {
        EXPECT_EQ(pieces.at("t1xbsssq"),
                  std::make_pair(std::string("t1xbs01l"), std::string("t1xbs01h")));
        pieces.erase("t1xbsssq");
    }
    for (const auto &[font, p] : pieces) {
        EXPECT_EQ(vf_fonts(t / "fonts/vf/halva/split" / (font + ".vf")),
                  (std::vector<std::string>{p.first, p.second}));
        // The font's own TFM file comes from METAFONT, so it is installed too.
        EXPECT_TRUE(fs::exists(t / "fonts/tfm/halva/split" / (font + ".tfm"))) << font;
        for (const char *dpi : {"300", "600"})
            for (const auto &piece : {p.first, p.second})
                EXPECT_TRUE(
                    fs::exists(t / "fonts/pk/ljfour/halva/split" / (piece + "." + dpi + "pk")))
                    << piece << " at " << dpi;
    }
    EXPECT_EQ(read_text(t / "fonts/tfm/public/halvt01l.tfm"), "not a piece");

    // A page in both fonts: dvips draws each from its own pieces, four fonts in all, and
    // the bold one's letters are not the roman one's.
    testing_support::write_text(dir.path() / "two.tex",
                                "\\nopagenumbers\\font\\a=halvtst1 \\font\\b=halvtst2 "
                                "\\a Gr^^fc^^ffe \\b Gr^^fc^^ffe\\bye\n");
    run_process("tex", {"-interaction=batchmode", "two.tex"}, "", dir.str(),
                {"TEXMFHOME=" + t.string(), "MKTEXTFM=0"});
    const auto dvips = run_process("dvips", {"-M", "two.dvi", "-o", "two.ps"}, "", dir.str(),
                                   {"TEXMFHOME=" + t.string(), "MKTEXPK=0", "MKTEXTFM=0"});
    ASSERT_EQ(dvips.exit_code, 0) << show(dvips);
    const auto used = testing_support::dvips_bitmap_fonts(read_text(dir.path() / "two.ps"));
    EXPECT_EQ(used, (std::map<std::string, int>{
                        {"halvt02l", 3}, {"halvt02h", 2}, {"halvtstl", 3}, {"halvtsth", 2}}));
    EXPECT_NE(read_text(t / "fonts/pk/ljfour/halva/split/halvt02l.600pk"),
              read_text(t / "fonts/pk/ljfour/halva/split/halvtstl.600pk"));
}

// The preamble comment of a PK file.
std::string pk_comment(const fs::path &pk) {
    const std::string b = read_text(pk);
    if (b.size() < 3) return "";
    return b.substr(3, static_cast<unsigned char>(b[2]));
}

// A PK file that the installation has at the mode and resolution is split as it is:
// METAFONT does not run.
TEST(HalvatreeRun, UsesABitmapTheInstallationHas) {
    if (!testing_support::have_tool("mf") || !testing_support::have_tool("gftopk"))
        GTEST_SKIP() << "METAFONT is not installed";
    TempDir dir(false);
    const fs::path var = dir.path() / "var", pk_dir = var / "fonts/pk/ljfour/public/ec";
    fs::create_directories(pk_dir);
    run_process("mf", {"\\mode=ljfour; mag=1; nonstopmode; input ecrm1000"}, "", dir.str());
    run_process("gftopk", {"ecrm1000.600gf", (pk_dir / "ecrm1000.600pk").string()}, "", dir.str());
    ASSERT_TRUE(fs::exists(pk_dir / "ecrm1000.600pk"));
    const fs::path t = dir.path() / "tree";
    const auto r = halvatree({"--tree", t.string(), "ecrm1000"}, {"TEXMFVAR=" + var.string()});
    ASSERT_EQ(r.exit_code, 0) << show(r);
    const std::string log = read_text(t / ".halvatree/log/ecrm1000-ljfour-600.log");
    EXPECT_EQ(log.find("This is METAFONT"), std::string::npos) << log;
    EXPECT_NE(log.find("This is Halvine"), std::string::npos) << log;
    const auto pieces = pieces_of(t);
    for (const auto &piece : {pieces.at("ecrm1000").first, pieces.at("ecrm1000").second})
        EXPECT_EQ(pk_comment(t / "fonts/pk/ljfour/halva/split" / (piece + ".600pk")),
                  "Halvine 1.1 output from " + pk_comment(pk_dir / "ecrm1000.600pk"));
}

// With --gf the GF file is split by Halvora and the pieces packed by gftopk: the page is
// the same as through Halvine's pieces.
TEST_F(HalvatreeTree, SplitsTheGfFileWithHalvora) {
    TempDir dir(false);
    const fs::path t = dir.path() / "tree";
    const auto r = halvatree({"--gf", "--tree", t.string(), "ecrm1000"});
    ASSERT_EQ(r.exit_code, 0) << show(r);
    EXPECT_NE(read_text(t / ".halvatree/log/ecrm1000-ljfour-600.log").find("This is Halvora"),
              std::string::npos);
    EXPECT_EQ(pieces_of(t), (std::map<std::string, std::pair<std::string, std::string>>{
                                {"ecrm1000", pieces_of(tree).at("ecrm1000")}}));
    testing_support::write_text(dir.path() / "p.tex",
                                "\\nopagenumbers\\hsize=6in\\font\\a=ecrm1000 \\a\\count255=32 "
                                "\\loop\\char\\count255 \\advance\\count255 by 1 "
                                "\\ifnum\\count255<256 \\repeat\\bye\n");
    run_process("tex", {"-interaction=batchmode", "p.tex"}, "", dir.str());
    for (const auto &[name, home] : {std::pair{"gf", t}, std::pair{"pk", tree}}) {
        const fs::path var = dir.path() / ("var-" + std::string(name));
        fs::create_directories(var);
        const auto png =
            run_process("dvipng",
                        {"--freetype0", "--mode", "ljfour", "--bdpi", "600", "-D", "600", "-Q", "1",
                         "-T", "tight", "-o", std::string(name) + "%d.png", "p.dvi"},
                        "", dir.str(), {"TEXMFHOME=" + home.string(), "TEXMFVAR=" + var.string()});
        EXPECT_EQ(png.exit_code, 0) << show(png);
        EXPECT_FALSE(fs::exists(var / "fonts")) << "a bitmap was made on the fly";
    }
    const auto gf_png = testing_support::read_file(dir.path() / "gf1.png");
    EXPECT_GT(gf_png.size(), 5000u);
    EXPECT_TRUE(gf_png == testing_support::read_file(dir.path() / "pk1.png"));
}

// A font whose METAFONT source lies in the current folder is found there and made from it;
// a PK file of its name lying there too is not taken (nothing says which mode made it).
TEST(HalvatreeRun, FindsASourceInTheCurrentFolder) {
    if (!testing_support::have_tool("mf") || !testing_support::have_tool("gftopk"))
        GTEST_SKIP() << "METAFONT is not installed";
    TempDir dir(false);
    testing_support::write_text(dir.path() / "localtc.mf", "input tcrm1000\n");
    testing_support::write_text(dir.path() / "localtc.600pk", "not a PK file");
    const fs::path t = dir.path() / "tree";
    const auto r = halvatree({"--tree", t.string(), "localtc"}, {}, dir.str());
    ASSERT_EQ(r.exit_code, 0) << show(r);
    EXPECT_TRUE(fs::exists(t / "fonts/tfm/halva/split/localtc.tfm"));
    EXPECT_TRUE(fs::exists(t / "fonts/pk/ljfour/halva/split/localtcl.600pk"));
    EXPECT_NE(read_text(t / ".halvatree/log/localtc-ljfour-600.log").find("This is METAFONT"),
              std::string::npos);
}

// SIGTERM once the first font is in: the tools at work are stopped, every font is in the
// tree whole or not at all, no staging folder is left, and the run ends by the signal.
TEST(HalvatreeRun, ASignalLeavesEveryFontWholeOrAbsent) {
    if (!testing_support::have_tool("mf") || !testing_support::have_tool("gftopk"))
        GTEST_SKIP() << "METAFONT is not installed";
    TempDir dir(false);
    const fs::path t = dir.path() / "tree";
    testing_support::RunOptions run;
    run.env = {};
    run.term_at_text = ": split into";
    const auto r = run_process(HALVATREE_EXE,
                               {"--tree", t.string(), "-j", "1", "ecrm1000", "ecbx1200", "ecti1000",
                                "ecsl1000", "ecss1000", "ectt1000"},
                               run);
    EXPECT_EQ(r.exit_code, 128 + 15) << show(r);
    const auto pieces = pieces_of(t);
    EXPECT_GE(pieces.size(), 1u) << show(r);
    EXPECT_LT(pieces.size(), 6u) << "the signal came after the end";
    std::vector<std::string> expected = {"ls-R"};
    for (const auto &[font, p] : pieces) {
        EXPECT_NE(r.output.find(font + ": split into"), std::string::npos) << font;
        for (const auto &piece : {p.first, p.second}) {
            expected.push_back("fonts/pk/ljfour/halva/split/" + piece + ".600pk");
            expected.push_back("fonts/tfm/halva/split/" + piece + ".tfm");
        }
        expected.push_back("fonts/vf/halva/split/" + font + ".vf");
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> files;
    for (const auto &f : testing_support::files_below(t))
        if (f.rfind(".halvatree/", 0) != 0) files.push_back(f);
    EXPECT_EQ(files, expected);
    for (const auto &e : fs::directory_iterator(t / ".halvatree"))
        EXPECT_NE(e.path().filename().string().rfind("stage-", 0), 0u) << e.path();
    for (const auto &f : files) {
        if (f == "ls-R") continue;
        EXPECT_NE(read_text(t / "ls-R").find(fs::path(f).filename().string() + "\n"),
                  std::string::npos)
            << f;
    }
}

// On a terminal a bar below the lines shows how far the run is; it is wiped before each
// line and at the end, so the lines and the summary stand alone.
TEST(HalvatreeRun, ShowsABarOnlyOnATerminal) {
    if (!testing_support::have_tool("mf") || !testing_support::have_tool("gftopk"))
        GTEST_SKIP() << "METAFONT is not installed";
    TempDir dir(false);
    testing_support::RunOptions run;
    run.output = testing_support::StdoutTo::terminal;
    const auto r = run_process(HALVATREE_EXE,
                               {"--tree", (dir.path() / "t").string(), "cmr10", "tcrm1000"}, run);
    EXPECT_EQ(r.exit_code, 0) << show(r);
    const std::string wipe = "\r\033[K";
    const auto bar = r.output.find("] 1/2");
    ASSERT_NE(bar, std::string::npos) << r.output;
    EXPECT_EQ(r.output.rfind("[1/2] cmr10: skipped: no character above 127\r\n[", 0), 0u)
        << r.output;
    EXPECT_NE(r.output.find(wipe + "[2/2] tcrm1000: split into", bar), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("] 2/2"), std::string::npos) << "a bar at the end";
    // Into a file: the lines alone.
    const auto plain = halvatree({"--tree", (dir.path() / "t").string(), "cmr10", "tcrm1000"});
    EXPECT_EQ(plain.output.find('\r'), std::string::npos);
    EXPECT_EQ(plain.output.find("\033"), std::string::npos);
}

TEST(Halvatree, HelpVersionAndBadCommandLines) {
    auto r = halvatree({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.rfind("Usage: halvatree --tree DIR", 0), 0u) << r.output;
    r = halvatree({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.rfind("halvatree, Version 1.1", 0), 0u) << r.output;
    TempDir dir(false);
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"ecrm1000"}, "halvatree: no tree given (--tree DIR)\nTry 'halvatree --help'.\n"},
        {{"--tree", "t"}, "halvatree: no font named\nTry 'halvatree --help'.\n"},
        {{"--tree", "t", "--fonts", "nolist", "x"},
         "halvatree: cannot read the font list nolist\nTry 'halvatree --help'.\n"},
        {{"--tree", "t", "--mode", "nosuchmode", "ecrm1000"},
         "halvatree: METAFONT does not know the mode nosuchmode\n"},
    };
    for (const auto &c : cases) {
        r = halvatree(c.args, {}, dir.str());
        EXPECT_EQ(r.exit_code, 2) << c.error;
        EXPECT_EQ(r.errors, c.error);
        EXPECT_EQ(r.output, "");
    }
}

} // namespace
