// The piece naming rule: candidates, collisions with the tree, the installation and the
// other fonts of a run, order independence and one question to the installation a round.
#include "naming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// An installation that knows the given font names, counting the questions asked of it.
struct FakeInstallation {
    explicit FakeInstallation(std::set<std::string> known = {}) : fonts(std::move(known)) {}
    std::set<std::string> fonts;
    int calls = 0;
    std::vector<std::string> asked;
    InstalledLookup lookup() {
        return [this](const std::vector<std::string> &names) {
            ++calls;
            asked.insert(asked.end(), names.begin(), names.end());
            std::set<std::string> found;
            for (const auto &n : names)
                if (fonts.count(n)) found.insert(n);
            return found;
        };
    }
};

// The design's 5+3 cut of a name longer than 8 characters, which the piece names of two
// fonts would get if named plainly FONT + "l".
std::string cut_5_3(const std::string &name) {
    return name.size() <= 8 ? name : name.substr(0, 5) + name.substr(name.size() - 3);
}

TEST(PieceKey, CandidatesInOrder) {
    struct Case {
        const char *font;
        int attempt;
        const char *key;
    } cases[] = {
        {"ecrm1000", 0, "ecrm100"},
        {"ecrm1000", 1, "ecrm101"},
        {"ecrm1000", 36, "ecrm110"},
        {"ecrm1000", 1295, "ecrm1zz"},
        {"ecrm1000", 1296, ""},
        {"cmr10", 0, "cmr10"},
        {"ab", 2, "ab02"},
        {"t2a-x_y10", 0, "t2axy10"},
        {"--__", 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(piece_key(c.font, c.attempt), c.key) << c.font << " attempt " << c.attempt;
    EXPECT_EQ(pieces_of_key("ecrm100"), (PieceNames{"ecrm100l", "ecrm100h"}));
}

TEST(PieceNaming, PlainNamesThatCollideGetDistinctPieces) {
    // The case: plainly named, ecrm1000l and ecrm1100l both become ecrm100l.
    ASSERT_EQ(cut_5_3("ecrm1000l"), cut_5_3("ecrm1100l"));
    FakeInstallation tex;
    auto names = assign_piece_names({"ecrm1100", "ecrm1000"}, {}, tex.lookup());
    EXPECT_EQ(names["ecrm1000"], (PieceNames{"ecrm100l", "ecrm100h"}));
    EXPECT_EQ(names["ecrm1100"], (PieceNames{"ecrm110l", "ecrm110h"}));
    // Two fonts with the same first seven letters: the first in byte order keeps the key.
    names = assign_piece_names({"ecrm1001", "ecrm1000"}, {}, tex.lookup());
    EXPECT_EQ(names["ecrm1000"], (PieceNames{"ecrm100l", "ecrm100h"}));
    EXPECT_EQ(names["ecrm1001"], (PieceNames{"ecrm101l", "ecrm101h"}));
}

TEST(PieceNaming, NamesInTheTreeAndTheInstallationAreAvoided) {
    struct Case {
        const char *what;
        std::set<std::string> taken, installed;
        PieceNames expected;
    } cases[] = {
        {"free", {}, {}, {"ecrm100l", "ecrm100h"}},
        {"a file of the tree", {"ecrm100l"}, {}, {"ecrm101l", "ecrm101h"}},
        {"a font of the installation", {}, {"ecrm100h"}, {"ecrm101l", "ecrm101h"}},
        {"both, and the next candidate too", {"ecrm100l"}, {"ecrm101h"}, {"ecrm102l", "ecrm102h"}},
    };
    for (const auto &c : cases) {
        FakeInstallation tex{c.installed};
        auto names = assign_piece_names({"ecrm1000"}, c.taken, tex.lookup());
        EXPECT_EQ(names["ecrm1000"], c.expected) << c.what;
        for (const auto &t : c.taken)
            EXPECT_TRUE(std::find(tex.asked.begin(), tex.asked.end(), t) == tex.asked.end())
                << c.what << ": asked the installation about " << t << ", already taken";
    }
}

TEST(PieceNaming, ManyFontsOneQuestionEachRoundAndOrderDoesNotMatter) {
    // Twenty EC fonts need no second candidate: the installation is asked once.
    std::vector<std::string> ec;
    for (const char *shape : {"rm", "bx", "ti", "sl", "tt"})
        for (const char *size : {"1000", "1095", "1200", "1440"})
            ec.push_back(std::string("ec") + shape + size);
    FakeInstallation tex;
    const auto names = assign_piece_names(ec, {}, tex.lookup());
    EXPECT_EQ(tex.calls, 1);
    EXPECT_EQ(names.size(), ec.size());

    // Three hundred fonts that share their first seven letters: every one is named, every
    // name has at most 8 characters, no name is used twice, and the answer is the same
    // whatever order the fonts come in.
    std::vector<std::string> crowd;
    for (int i = 0; i < 300; ++i)
        crowd.push_back("crowdfnt" + std::to_string(i));
    FakeInstallation tex2{{"crowdf01l", "crowd01h"}};
    const auto first = assign_piece_names(crowd, {"crowd02l"}, tex2.lookup());
    std::vector<std::string> reversed(crowd.rbegin(), crowd.rend());
    FakeInstallation tex3{{"crowdf01l", "crowd01h"}};
    EXPECT_EQ(assign_piece_names(reversed, {"crowd02l"}, tex3.lookup()), first);
    ASSERT_EQ(first.size(), crowd.size());
    std::set<std::string> used;
    for (const auto &[font, p] : first) {
        for (const auto &n : {p.lower, p.upper}) {
            EXPECT_LE(n.size(), 8u) << n;
            EXPECT_TRUE(used.insert(n).second) << n << " used twice";
            EXPECT_NE(n, "crowd02l");
            EXPECT_NE(n, "crowd01h");
        }
    }
    EXPECT_LE(tex2.calls, 4) << "one question per round of candidates";
}

TEST(PieceNaming, AFontWithoutAFreeNameIsLeftOut) {
    std::set<std::string> taken;
    for (int a = 0; a <= max_key_attempt; ++a)
        taken.insert(pieces_of_key(piece_key("zzzzzzzz", a)).lower);
    FakeInstallation tex;
    const auto names = assign_piece_names({"zzzzzzzz", "ecrm1000"}, taken, tex.lookup());
    EXPECT_EQ(names.count("zzzzzzzz"), 0u);
    EXPECT_EQ(names.count("ecrm1000"), 1u);
}

} // namespace
