// The directory walk over trees that symbolic links make cyclic: each directory is
// entered once, so the walk ends at once and caches what the tree without the links
// would.
#include "dir_cache.h"

#include "host.h"
#include "startup_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace startup_fixture;
using testing_support::TempDir;

// A link made in the tree: its path below the root and its target as stored in it.
struct Link {
    std::string at, target;
};

struct LinkCase {
    const char *label;
    std::vector<Link> links;
};

// The search paths each tree is walked with: any depth at the end, any depth in the
// middle and again at the end, and any depth from the root followed by components.
const char *const search_paths[] = {"@\\top\\\\", "@\\top\\\\y\\\\", "@\\\\c\\*"};

struct Tree {
    TempDir dir;
    Tree() {
        make_dirs(dir.path(), {"top/a/x", "top/b", "top/c/y/z", "work"});
        fs::current_path(dir.path() / "work");
    }
    // The cache built with VFFONTS set to `path`, and how long the start-up took.
    std::pair<std::vector<std::string>, double> start(const std::string &path) {
        HostSetup setup;
        setup.env["VFFONTS"] = at_root(path, dir.path());
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(run_startup(setup), 0) << path;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(host_take_output(), "") << path;
        return {cache_entries(), took.count()};
    }
};

TEST(DirWalk, TreeWithoutLinksIsWalkedAsBefore) {
    Tree tree;
    const auto root = tree.dir.path();
    EXPECT_EQ(
        tree.start(search_paths[0]).first,
        at_root(std::vector<std::string>{"@\\top\\", "@\\top\\a\\", "@\\top\\a\\x\\", "@\\top\\b\\",
                                         "@\\top\\c\\", "@\\top\\c\\y\\", "@\\top\\c\\y\\z\\"},
                root));
    EXPECT_EQ(tree.start(search_paths[1]).first,
              at_root(std::vector<std::string>{"@\\top\\c\\y\\", "@\\top\\c\\y\\z\\"}, root));
    EXPECT_EQ(tree.start(search_paths[2]).first,
              at_root(std::vector<std::string>{"@\\top\\c\\y\\"}, root));
}

class DirWalkLinks : public ::testing::TestWithParam<LinkCase> {};

void PrintTo(const LinkCase &c, std::ostream *os) {
    *os << c.label;
}

TEST_P(DirWalkLinks, EndAtOnceWithTheCacheOfTheTreeWithoutThem) {
    const LinkCase &c = GetParam();
    Tree tree;
    std::vector<std::vector<std::string>> plain;
    for (const char *path : search_paths)
        plain.push_back(tree.start(path).first);
    for (const Link &link : c.links)
        fs::create_directory_symlink(link.target, tree.dir.path() / link.at);
    for (std::size_t i = 0; i < std::size(search_paths); ++i) {
        auto [entries, seconds] = tree.start(search_paths[i]);
        EXPECT_EQ(entries, plain[i]) << search_paths[i];
        // Without the rule the walk of these trees takes minutes.
        EXPECT_LT(seconds, 20.0) << search_paths[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, DirWalkLinks,
    ::testing::Values(LinkCase{"two links to their own directory",
                               {{"top/c/l1", "."}, {"top/c/l2", "."}}},
                      LinkCase{"three links to their own directory",
                               {{"top/l1", "."}, {"top/l2", "."}, {"top/l3", "."}}},
                      LinkCase{"links to a parent and a grandparent",
                               {{"top/c/y/up", ".."}, {"top/c/y/z/top", "../../.."}}},
                      LinkCase{"links to siblings walked before them",
                               {{"top/b/sib", "../a"}, {"top/c/y/z/sib", "../../../b"}}}));

} // namespace

namespace {

// A chain of 20 nested folders below "t", with a folder "zz" at the top, in the middle and
// at the bottom, walked with runs of doubled separators between "t" and "zz". Every run
// means any depth, as one doubled separator does: the same cache, found in a time that
// grows with the run's length and not with the ways of spreading a depth over it.
class DoubledSeparatorRun : public ::testing::TestWithParam<int> {};

TEST_P(DoubledSeparatorRun, CachesWhatOneDoubledSeparatorCachesInLinearTime) {
    TempDir dir;
    std::string chain = "t";
    for (int depth = 1; depth <= 20; ++depth) {
        chain += "/a";
        if (depth == 10) fs::create_directories(dir.path() / chain / "zz");
    }
    fs::create_directories(dir.path() / chain / "zz");
    fs::create_directories(dir.path() / "t" / "zz");
    std::string design_chain = chain;
    std::replace(design_chain.begin(), design_chain.end(), '/', '\\');
    const std::string deepest = at_root("@\\" + design_chain + "\\zz\\", dir.path());
    if (deepest.size() > 67) GTEST_SKIP() << "temporary directory too long: " << deepest;
    fs::create_directory(dir.path() / "work");
    fs::current_path(dir.path() / "work");

    auto start = [&](const std::string &path) {
        HostSetup setup;
        setup.env["VFFONTS"] = at_root(path, dir.path());
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(run_startup(setup), 0) << path;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(host_take_output(), "") << path;
        return std::pair{cache_entries(), took.count()};
    };
    const auto [one, one_took] = start("@\\t\\\\zz");
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one.back(), deepest);
    const auto [run, run_took] = start("@\\t" + std::string(GetParam() + 1, '\\') + "zz");
    EXPECT_EQ(run, one);
    // Each extra separator adds one more walk of the chain; 12 of them took far longer than
    // minutes when every way through the pattern was walked.
    EXPECT_LT(run_took, 2.0 + one_took * (GetParam() + 1) * 4);
}

INSTANTIATE_TEST_SUITE_P(Separators, DoubledSeparatorRun, ::testing::Values(2, 3, 5, 8, 12),
                         [](const auto &info) { return std::to_string(info.param) + "_doubled"; });

} // namespace
