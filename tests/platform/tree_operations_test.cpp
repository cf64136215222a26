// Tree operations a real disk sees, run against the change layer's decoder of each backend on
// a real folder tree while nothing reads the events: the script runs first, then the queue is
// read, so the order in which the decoder meets the events is the worst one and the same every
// run. After each script, every folder of the tree must be watched under its current path.
#include "platform/posix/inotify/event_decoder.h"

#include "tests/platform/tree_fixture.h"

#include "platform/posix/fanotify/fanotify_decoder.h"
#include "platform/posix/fanotify/fanotify_watch.h"
#include "platform/posix/fanotify/folder_handles.h"
#include "platform/posix/changes/folder_listing.h"
#include "tests/platform/change_backends.h"

#include "platform/posix/changes/notify_tables.h"
#include "platform/posix/inotify/plain_filesystem.h"
#include "tests/support/fanotify_required.h"
#include "tests/support/numbered.h"
#include "tests/support/temp_dir.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/inotify/watch_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <stdio.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace nolvar::win32;
using namespace tree_testing;
namespace fs = std::filesystem;
using testing_support::Numbered;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

struct TreeCase {
    const char* label;
    std::vector<std::string> before; // folders made before the watch is armed
    // The operations, given the fixture (Drain() in a script marks where the reader runs).
    std::function<void(TreeFixture&)> script;
    std::vector<std::string> reported; // names that must have been tested at their final path
};

class TreeOperationTest : public ChangeBackendTest<std::tuple<TreeCase, ChangeBackend>> {};

void RunTreeCase(const TreeCase& c, ChangeBackend backend) {
    TreeFixture tree(backend);
    for (const std::string& folder : c.before)
        fs::create_directories(tree.root() / folder);
    tree.Arm();
    c.script(tree);
    tree.Drain();
    tree.Drain();
    for (const std::string& name : c.reported) {
        EXPECT_TRUE(tree.Tested().count(name)) << "never tested: " << name;
        EXPECT_TRUE(fs::exists(tree.root() / name)) << "the case is wrong: no " << name;
    }
    tree.ExpectEveryFolderWatched();
}

TEST_P(TreeOperationTest, EveryFolderIsWatchedUnderItsCurrentPath) {
    RunTreeCase(std::get<TreeCase>(GetParam()), Backend());
}

// Shorthands for the scripts.
fs::path W(TreeFixture& t, const std::string& p) {
    return t.root() / p;
}
fs::path O(TreeFixture& t, const std::string& p) {
    return t.outside() / p;
}
void Mkdir(const fs::path& p) {
    fs::create_directories(p);
}
void Move(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
}
void Exe(const fs::path& p) {
    writeFile(p, kExecutable);
}
std::string DeepPath(int levels) {
    std::string path = "d0";
    for (int i = 1; i < levels; ++i)
        path += "/d" + std::to_string(i);
    return path;
}

std::vector<TreeCase> TreeCases() {
    return {TreeCase{"MovedOutAndBack",
                     {"a/b"},
                     [](TreeFixture& tree) {
                         Move(W(tree, "a"), O(tree, "gone"));
                         Move(O(tree, "gone"), W(tree, "back"));
                         Exe(W(tree, "back/b/x.exe"));
                     },
                     {"back/b/x.exe"}},
            TreeCase{"MovedOutAndBackAcrossReads",
                     {"a/b"},
                     [](TreeFixture& tree) {
                         Move(W(tree, "a"), O(tree, "gone"));
                         tree.Drain();
                         Move(O(tree, "gone"), W(tree, "back"));
                         tree.Drain();
                         Exe(W(tree, "back/b/x.exe"));
                     },
                     {"back/b/x.exe"}},
            // Long enough outside for its watches to go: it comes back
            // as a stranger.
            TreeCase{"MovedOutLongAndBack",
                     {"a/b"},
                     [](TreeFixture& tree) {
                         Move(W(tree, "a"), O(tree, "gone"));
                         tree.Drain();
                         tree.Drain();
                         tree.Drain();
                         Exe(O(tree, "gone/b/outside.exe"));
                         Move(O(tree, "gone"), W(tree, "back"));
                         Exe(W(tree, "back/b/x.exe"));
                     },
                     {"back/b/x.exe"}},
            TreeCase{"Exchanged",
                     {"a/deep", "b/deep"},
                     [](TreeFixture& tree) {
                         Exchange(W(tree, "a"), W(tree, "b"));
                         Exe(W(tree, "a/deep/x.exe"));
                         Exe(W(tree, "b/deep/y.exe"));
                     },
                     {"a/deep/x.exe", "b/deep/y.exe"}},
            TreeCase{"ExchangedAcrossParents",
                     {"p/a/deep", "q/b"},
                     [](TreeFixture& tree) {
                         Exchange(W(tree, "p/a"), W(tree, "q/b"));
                         Exe(W(tree, "p/a/x.exe"));
                         Exe(W(tree, "q/b/deep/y.exe"));
                     },
                     {"p/a/x.exe", "q/b/deep/y.exe"}},
            TreeCase{"ExchangedTwiceThenWritten",
                     {"a", "b/c"},
                     [](TreeFixture& tree) {
                         Exchange(W(tree, "a"), W(tree, "b"));
                         tree.Drain();
                         Exchange(W(tree, "a"), W(tree, "b"));
                         Exe(W(tree, "b/c/x.exe"));
                     },
                     {"b/c/x.exe"}},
            // Its return names a place that an exchange, still unread, has since given to
            // another watched folder.
            TreeCase{"BackFromOutsideThenExchanged",
                     {"a/d", "b/e"},
                     [](TreeFixture& tree) {
                         Move(W(tree, "a/d"), O(tree, "d"));
                         Exe(O(tree, "d/x.exe"));
                         Move(O(tree, "d"), W(tree, "a/back"));
                         Exchange(W(tree, "a/back"), W(tree, "b/e"));
                         Exe(W(tree, "b/e/y.exe"));
                     },
                     {"b/e/x.exe", "b/e/y.exe"}},
            // Made, written, exchanged and renamed before either is read: each creation event
            // leads to the other folder by the time it is read.
            TreeCase{"NewFoldersExchangedAndRenamedBeforeTheyAreArmed",
                     {"e"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "n"));
                         Mkdir(W(tree, "e/f"));
                         Exe(W(tree, "e/f/x.exe"));
                         Exchange(W(tree, "e/f"), W(tree, "n"));
                         Move(W(tree, "e/f"), W(tree, "e/g"));
                         Exe(W(tree, "e/g/y.exe"));
                     },
                     {"n/x.exe", "e/g/y.exe"}},
            // A watched folder goes through a new folder before that is watched, so only its
            // own events tell its moves apart from the new folder's.
            TreeCase{"FolderPassingThroughANewFolderThenExchanged",
                     {"c"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "e"));
                         Move(W(tree, "c"), W(tree, "e/r"));
                         Move(W(tree, "e"), W(tree, "q"));
                         Move(W(tree, "q/r"), W(tree, "s"));
                         Mkdir(W(tree, "n"));
                         Exe(W(tree, "n/x.exe"));
                         Exchange(W(tree, "n"), W(tree, "s"));
                         Move(W(tree, "n"), O(tree, "c"));
                     },
                     {"s/x.exe"}},
            // A folder that came back unwatched takes in one that left: the one that left
            // moves where nothing watches, just after the other's arrival.
            TreeCase{"FolderMovedIntoOneThatCameBackUnwatched",
                     {"c"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "e"));
                         Exe(W(tree, "e/x.exe"));
                         Move(W(tree, "e"), O(tree, "e"));
                         Exchange(W(tree, "c"), O(tree, "e"));
                         Move(O(tree, "e"), W(tree, "c/m"));
                     },
                     {"c/x.exe"}},
            // What was written below a folder while it was outside is listed where it stands,
            // even when a subfolder moves on before the return is read.
            TreeCase{"SubfolderOfAReturningFolderMovesOnAtOnce",
                     {"a/n", "c"},
                     [](TreeFixture& tree) {
                         Move(W(tree, "a"), O(tree, "a"));
                         tree.Drain();
                         Exe(O(tree, "a/n/x.exe"));
                         Move(O(tree, "a"), W(tree, "m"));
                         Move(W(tree, "m/n"), W(tree, "c/r"));
                     },
                     {"c/r/x.exe"}},
            // The place a folder came back to is another's by the time its arrival is read.
            TreeCase{"BackFromOutsideThenExchangedWithinTheTree",
                     {"a", "n"},
                     [](TreeFixture& tree) {
                         Exe(W(tree, "a/x.exe"));
                         Move(W(tree, "a"), O(tree, "a"));
                         tree.Drain();
                         Move(O(tree, "a"), W(tree, "m"));
                         Exchange(W(tree, "n"), W(tree, "m"));
                     },
                     {"n/x.exe"}},
            // Written in a folder that left before the write was read; the folder comes back
            // and its subfolder moves on before the return is read.
            TreeCase{"SubfolderBroughtBackMovesOnAtOnce",
                     {"a/b", "c/d"},
                     [](TreeFixture& tree) {
                         Exe(W(tree, "a/b/x.exe"));
                         Exchange(W(tree, "a"), W(tree, "c/d"));
                         Move(W(tree, "c/d"), O(tree, "o"));
                         tree.Drain();
                         Exchange(W(tree, "c"), O(tree, "o"));
                         Move(W(tree, "c/b"), W(tree, "a/r"));
                     },
                     {"a/r/x.exe"}},
            TreeCase{"ExchangedWithAFolderFromOutside",
                     {"a/deep"},
                     [](TreeFixture& tree) {
                         Mkdir(O(tree, "o/inner"));
                         Exchange(W(tree, "a"), O(tree, "o"));
                         Exe(W(tree, "a/inner/x.exe"));
                     },
                     {"a/inner/x.exe"}},
            TreeCase{"NewFolderRenamedBeforeItIsArmed",
                     {},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "n"));
                         Exe(W(tree, "n/x.exe"));
                         Move(W(tree, "n"), W(tree, "m"));
                     },
                     {"m/x.exe"}},
            // The name its creation event gives leads, by the time it is read, to a folder
            // watched already.
            TreeCase{"NewFolderRenamedAwayAndItsNameTakenByAnother",
                     {"k"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "n"));
                         Exe(W(tree, "n/x.exe"));
                         Move(W(tree, "n"), W(tree, "m"));
                         Move(W(tree, "k"), W(tree, "n"));
                         Exe(W(tree, "n/y.exe"));
                     },
                     {"m/x.exe", "n/y.exe"}},
            TreeCase{"NewFolderWhoseParentIsRenamedBeforeItIsArmed",
                     {"a"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "a/n"));
                         Exe(W(tree, "a/n/x.exe"));
                         Move(W(tree, "a"), W(tree, "c"));
                     },
                     {"c/n/x.exe"}},
            // The old parent's path leads to a new folder with a
            // child of the same name: not the folder the event named.
            TreeCase{"NewFolderWhoseParentIsReplacedBeforeItIsArmed",
                     {"a"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "a/n"));
                         Exe(W(tree, "a/n/x.exe"));
                         Move(W(tree, "a"), W(tree, "c"));
                         Mkdir(W(tree, "a"));
                         Mkdir(W(tree, "a/n"));
                         Exe(W(tree, "a/n/y.exe"));
                     },
                     {"c/n/x.exe", "a/n/y.exe"}},
            TreeCase{"NewFolderWhoseParentIsRenamedAfterTheCreateIsRead",
                     {"a"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "a/n"));
                         tree.Drain();
                         Move(W(tree, "a"), W(tree, "c"));
                         Exe(W(tree, "c/n/x.exe"));
                     },
                     {"c/n/x.exe"}},
            // The file was reported under n/ before the rename was
            // read: its caller tests it too late, so it is reported
            // again where it is now.
            TreeCase{"FolderRenamedBeforeItsFilesWereTested",
                     {"n"},
                     [](TreeFixture& tree) {
                         Exe(W(tree, "n/x.exe"));
                         tree.Drain();
                         Move(W(tree, "n"), W(tree, "m"));
                     },
                     {"m/x.exe"}},
            TreeCase{"MovedInThenWrittenAtOnce",
                     {},
                     [](TreeFixture& tree) {
                         Mkdir(O(tree, "d/e"));
                         Move(O(tree, "d"), W(tree, "d"));
                         Exe(W(tree, "d/e/x.exe"));
                     },
                     {"d/e/x.exe"}},
            TreeCase{"MovedInDeepThenWritten",
                     {"in"},
                     [](TreeFixture& tree) {
                         Mkdir(O(tree, "d/1/2/3/4/5"));
                         Move(O(tree, "d"), W(tree, "in/d"));
                         Exe(W(tree, "in/d/1/2/3/4/5/x.exe"));
                         Mkdir(W(tree, "in/d/1/2/new"));
                         Exe(W(tree, "in/d/1/2/new/y.exe"));
                     },
                     {"in/d/1/2/3/4/5/x.exe", "in/d/1/2/new/y.exe"}},
            TreeCase{"ChainOfRenames",
                     {"a/b/c"},
                     [](TreeFixture& tree) {
                         Move(W(tree, "a"), W(tree, "x"));
                         Move(W(tree, "x/b"), W(tree, "y"));
                         Move(W(tree, "y"), W(tree, "x/z"));
                         Move(W(tree, "x"), W(tree, "q"));
                         Exe(W(tree, "q/z/c/x.exe"));
                     },
                     {"q/z/c/x.exe"}},
            TreeCase{"ChainOfRenamesOfANewFolder",
                     {},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "n/m"));
                         Exe(W(tree, "n/m/x.exe"));
                         Move(W(tree, "n"), W(tree, "o"));
                         Move(W(tree, "o/m"), W(tree, "p"));
                         Move(W(tree, "o"), W(tree, "p/o"));
                     },
                     {"p/x.exe"}},
            TreeCase{"FolderDeletedAndMadeAgain",
                     {"a/b"},
                     [](TreeFixture& tree) {
                         fs::remove_all(W(tree, "a"));
                         Mkdir(W(tree, "a/b"));
                         Exe(W(tree, "a/b/x.exe"));
                     },
                     {"a/b/x.exe"}},
            // x is found by the listing of its new parent p;
            // when it is made again after that read, its
            // creation must arm it anew.
            TreeCase{"FolderListedWithItsNewParentThenMadeAgain",
                     {"n"},
                     [](TreeFixture& tree) {
                         Mkdir(W(tree, "n/p/x"));
                         tree.Drain();
                         fs::remove(W(tree, "n/p/x"));
                         Mkdir(W(tree, "n/p/x"));
                         Exe(W(tree, "n/p/x/y.exe"));
                     },
                     {"n/p/x/y.exe"}},
            // Arming keeps the folders it lists open down to
            // some depth only; below it, folders are reached by
            // their path from the root.
            TreeCase{"DeeperThanArmingKeepsFoldersOpen",
                     {DeepPath(40)},
                     [](TreeFixture& tree) { Exe(W(tree, DeepPath(40) + "/x.exe")); },
                     {DeepPath(40) + "/x.exe"}},
            TreeCase{"RenamedOverAnEmptyFolder",
                     {"a/sub", "b"},
                     [](TreeFixture& tree) {
                         Move(W(tree, "a"), W(tree, "b"));
                         Exe(W(tree, "b/sub/x.exe"));
                     },
                     {"b/sub/x.exe"}},
            TreeCase{"NamesWithBlanks",
                     {" lead"},
                     [](TreeFixture& tree) {
                         Exe(W(tree, "setup.exe "));
                         Exe(W(tree, " lead/ lead.exe"));
                         Exe(W(tree, "tab.exe\t"));
                         Mkdir(W(tree, "trail /x "));
                         Exe(W(tree, "trail /x /in.exe"));
                     },
                     {"setup.exe ", " lead/ lead.exe", "tab.exe\t", "trail /x /in.exe"}}};
}

INSTANTIATE_TEST_SUITE_P(Scripts, TreeOperationTest,
                         testing::Combine(testing::ValuesIn(TreeCases()), AllChangeBackends()),
                         [](const auto& row) {
                             return std::string(std::get<TreeCase>(row.param).label) + "_" +
                                    ChangeBackendName(std::get<ChangeBackend>(row.param));
                         });

// Runs body in a child whose temporary folder is a tmpfs of its own: a filesystem-wide mark
// made there counts the test's own folders only, however busy the machine's disk is meanwhile.
// The child's failures are printed as they happen; the parent learns of them by the status.
void InFilesystemOfItsOwn(const std::function<void()>& body, bool marksIt = true) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string temp = fs::temp_directory_path().string();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("nolvar-test", temp.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        if (const std::string reason = marksIt ? FanotifyUnavailableReason(temp.c_str()) : "";
            !reason.empty()) {
            std::fprintf(stderr, "fanotify on a tmpfs: %s\n", reason.c_str());
            ::_exit(78);
        }
        body();
        std::fflush(stdout);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "this process may not make a mount namespace of its own";
    if (WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "this kernel cannot mark a tmpfs with fanotify";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failures are printed above";
}

// The same scripts on a filesystem of the test's own: with nothing mounted on it, where arming
// opens folders without looking at them first and trusts their listings' "." and ".." entries,
// and with a folder mounted beside the tree, where every folder is looked at first.
enum class MountBeside { None, One };

class TreeOnItsOwnFilesystemTest
    : public testing::TestWithParam<std::tuple<TreeCase, MountBeside>> {};

TEST_P(TreeOnItsOwnFilesystemTest, EveryFolderIsWatchedUnderItsCurrentPath) {
    const auto& [c, mount] = GetParam();
    InFilesystemOfItsOwn(
        [&c = c, mount = mount] {
            const fs::path temp = fs::temp_directory_path();
            if (mount == MountBeside::One) {
                fs::create_directories(temp / "beside");
                if (::mount("nolvar-beside", (temp / "beside").c_str(), "tmpfs", 0, nullptr) != 0)
                    ::_exit(77);
            }
            const UniqueFd tempFd(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_EQ(PlainFilesystem(tempFd.get()).IsPlain(), mount == MountBeside::None);
            RunTreeCase(c, ChangeBackend::Inotify);
        },
        false);
}

INSTANTIATE_TEST_SUITE_P(Scripts, TreeOnItsOwnFilesystemTest,
                         testing::Combine(testing::ValuesIn(TreeCases()),
                                          testing::Values(MountBeside::None, MountBeside::One)),
                         [](const auto& row) {
                             return std::string(std::get<TreeCase>(row.param).label) +
                                    (std::get<MountBeside>(row.param) == MountBeside::None
                                         ? "_nothing_mounted"
                                         : "_mount_beside");
                         });

void FilesWrittenOutside() {
    TreeFixture tree(ChangeBackend::Fanotify);
    fs::create_directories(tree.root() / "sub");
    tree.Arm();
    Exe(O(tree, "first.exe"));
    Exe(W(tree, "sub/first.exe"));
    tree.Drain();
    const std::uint64_t before = tree.Resolutions();
    constexpr int kFiles = 500;
    for (int i = 0; i < kFiles; ++i) {
        Exe(O(tree, Numbered("f", i) + ".exe"));
        Exe(W(tree, Numbered("sub/f", i) + ".exe"));
    }
    tree.Drain();
    EXPECT_LT(tree.Resolutions() - before, std::uint64_t{kFiles / 10});
    EXPECT_TRUE(tree.Tested().count("sub/f499.exe"));
    EXPECT_FALSE(tree.Tested().count("f499.exe")) << "a file outside the tree was reported";
    // A folder renamed: the cache forgets, and the next write resolves the new path.
    Move(W(tree, "sub"), W(tree, "renamed"));
    Exe(W(tree, "renamed/after.exe"));
    tree.Drain();
    EXPECT_TRUE(tree.Tested().count("renamed/after.exe"));
}

void FoldersMadeInTheTree() {
    TreeFixture tree(ChangeBackend::Fanotify);
    tree.Arm();
    Exe(W(tree, "first.exe"));
    tree.Drain();
    const std::uint64_t before = tree.Resolutions();
    constexpr int kDepth = 100;
    std::string folder;
    for (int i = 0; i < kDepth; ++i) {
        if (!folder.empty())
            folder += '/';
        folder += Numbered("d", i % 10);
        fs::create_directory(tree.root() / folder);
        Exe(W(tree, folder + "/x.exe"));
    }
    fs::create_directory(tree.root() / "gone");
    fs::remove(tree.root() / "gone");
    fs::create_directory(tree.root() / "gone");
    Exe(W(tree, "gone/again.exe"));
    tree.Drain();
    EXPECT_LT(tree.Resolutions() - before, std::uint64_t{kDepth / 10});
    EXPECT_TRUE(tree.Tested().count(folder + "/x.exe"));
    EXPECT_TRUE(tree.Tested().count("gone/again.exe"));
    for (const std::string& name : tree.Tested())
        EXPECT_TRUE(fs::exists(tree.root() / name)) << "reported under a wrong path: " << name;
}

// A folder outside the tree is resolved once: the files written there afterwards cost a
// lookup in the folder cache, not a system call each.
TEST(FanotifyFolderCache, FilesWrittenOutsideCostNoSystemCallOnceTheFolderIsKnown) {
    if (const std::string reason = FanotifySkipReason(); !reason.empty()) {
        testing_support::FailWhereFanotifyIsRequired(reason);
        GTEST_SKIP() << reason;
    }
    InFilesystemOfItsOwn([] { FilesWrittenOutside(); });
}

// A folder made in the tree is known by the time files are written in it: a chain of new
// folders, each with a file, costs hardly a resolution, and each file keeps its own path, even
// in a folder made over a name whose first folder went away.
TEST(FanotifyFolderCache, FoldersMadeInTheTreeAreKnownWithoutResolvingTheirHandles) {
    if (const std::string reason = FanotifySkipReason(); !reason.empty()) {
        testing_support::FailWhereFanotifyIsRequired(reason);
        GTEST_SKIP() << reason;
    }
    InFilesystemOfItsOwn([] { FoldersMadeInTheTree(); });
}

} // namespace

namespace {

// Where nothing was mounted on the filesystem a moment ago, folders are opened without being
// looked at first; one mounted on since, whether named by its event or found by a listing, is
// still passed over.
TEST(WatchTreeArming, AFolderMountedOnJustBeforeItIsArmedIsPassedOver) {
    InFilesystemOfItsOwn(
        [] {
            const fs::path root = fs::temp_directory_path() / "w";
            fs::create_directories(root / "a");
            const UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const UniqueFd inotifyFd(::inotify_init1(IN_CLOEXEC));
            struct stat st {};
            ASSERT_TRUE(rootFd && inotifyFd && ::fstat(rootFd.get(), &st) == 0);
            WatchTree tree(rootFd.get(), st.st_dev, InotifyMaskForFilter(kWindowFilter, true),
                           true);
            ASSERT_EQ(tree.ArmAll(inotifyFd.get()), 0);
            fs::create_directories(root / "late");
            fs::create_directories(root / "plain");
            fs::create_directories(root / "b" / "listed");
            tree.ArmFolder(tree.RootWd(), "plain", nullptr, {});
            for (const char* folder : {"late", "b/listed"}) {
                if (::mount("nolvar-test", (root / folder).c_str(), "tmpfs", 0, nullptr) != 0)
                    ::_exit(77);
                fs::create_directories(root / folder / "inner");
            }
            tree.ArmFolder(tree.RootWd(), "late", nullptr, {});
            tree.ArmFolder(tree.RootWd(), "b", nullptr, {});
            // The root, a, plain and b.
            EXPECT_EQ(tree.WatchCount(), 4u) << "a folder mounted on was watched";
        },
        false);
}

// A folder bound into its own subtree is one folder reached by endless paths: listing the tree
// ends, names each file once, and the folder keeps its first path.
TEST(WatchTreeArming, AFolderBoundIntoItsOwnSubtreeKeepsItsPlace) {
    InFilesystemOfItsOwn(
        [] {
            const fs::path root = fs::temp_directory_path() / "w";
            fs::create_directories(root / "a" / "b");
            writeFile(root / "a" / "x.exe", kExecutable);
            if (::mount((root / "a").c_str(), (root / "a" / "b").c_str(), nullptr, MS_BIND,
                        nullptr) != 0)
                ::_exit(77);
            const UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const UniqueFd inotifyFd(::inotify_init1(IN_CLOEXEC));
            struct stat st {};
            ASSERT_TRUE(rootFd && inotifyFd && ::fstat(rootFd.get(), &st) == 0);
            WatchTree tree(rootFd.get(), st.st_dev, InotifyMaskForFilter(kWindowFilter, true),
                           true);
            std::vector<FoundEntry> found;
            ASSERT_EQ(tree.ArmAll(inotifyFd.get(), &found), 0);
            std::vector<std::string> files;
            int folderWd = -1;
            for (const FoundEntry& entry : found) {
                if (entry.isFolder)
                    continue;
                files.push_back(entry.relativePath);
                folderWd = entry.folderId;
            }
            EXPECT_EQ(files, std::vector<std::string>{"a/x.exe"});
            EXPECT_EQ(tree.WatchCount(), 2u); // the root and a
            EXPECT_EQ(tree.PathOf(folderWd), std::optional<std::string>("a"));
        },
        false);
}

// Arming stays on the watched folder's filesystem: a folder mounted inside the tree is looked
// at (without triggering an automount) and passed over, never watched. The mount is made in a
// child with a mount namespace of its own, so the machine never sees it.
TEST(WatchTreeArming, StaysOnTheFilesystemOfTheWatchedFolder) {
    TempDir temp;
    fs::create_directories(temp.path() / "a" / "b");
    fs::create_directories(temp.path() / "mnt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("nolvar-test", (temp.path() / "mnt").c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        fs::create_directories(temp.path() / "mnt" / "inner" / "deeper");
        UniqueFd rootFd(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        UniqueFd inotifyFd(::inotify_init1(IN_CLOEXEC));
        if (!rootFd || !inotifyFd || ::fstat(rootFd.get(), &st) != 0)
            ::_exit(2);
        WatchTree tree(rootFd.get(), st.st_dev, InotifyMaskForFilter(kWindowFilter, true), true);
        if (tree.ArmAll(inotifyFd.get()) != 0)
            ::_exit(3);
        // The root, a and a/b; not mnt, inner or deeper.
        if (tree.WatchCount() != 3)
            ::_exit(4);
        // A new folder is armed when its creation is read; one mounted on since is passed over.
        fs::create_directories(temp.path() / "late");
        fs::create_directories(temp.path() / "plain");
        if (::mount("nolvar-test", (temp.path() / "late").c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        fs::create_directories(temp.path() / "late" / "inner");
        tree.ArmFolder(tree.RootWd(), "late", nullptr, {});
        tree.ArmFolder(tree.RootWd(), "plain", nullptr, {});
        ::_exit(tree.WatchCount() == 4 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "this process may not make a mount namespace of its own";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "4: the mounted folders were watched; 5: a folder mounted on after its creation was";
}

} // namespace
