// The watcher against real temporary folders: starting, stopping, errors and what it reports.
// This thread is the main thread; it runs the handed-over calls while it waits.

#include "watcher/wfsU.h"

#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::Delimiter;
using testing_support::native;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;

constexpr auto kWait = std::chrono::seconds(20);
const std::string kHeader = "MZP\x01\x02\x03";

// What the callbacks saw. They run on the main thread only, so plain globals do.
std::vector<TInfoCallBack> gRecords;
std::vector<std::string> gArmed;
std::vector<std::pair<std::string, std::string>> gErrors;
std::set<std::string> gThrowFor; // watched folders whose callback raises
bool gStopInCallback = false;

void Collect(TInfoCallBack info) {
    gRecords.push_back(info);
    if (gStopInCallback)
        StopWatch();
    if (gThrowFor.count(info.Directory))
        throw std::runtime_error("callback refused " + info.FileName);
}

void OnArmed(const std::string& directory) {
    gArmed.push_back(directory);
}

void OnError(const std::string& directory, const std::string& message) {
    gErrors.emplace_back(directory, message);
}

constexpr TWFSEvents kAllEvents{OnError, OnArmed};

bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kWait) {
    return waitUntil(pred, timeout, [] { CheckSynchronize(); });
}

const TInfoCallBack* Find(const std::string& directory, const std::string& fileName) {
    const auto hit = std::find_if(gRecords.begin(), gRecords.end(), [&](const TInfoCallBack& info) {
        return info.Directory == directory && info.FileName == fileName;
    });
    return hit == gRecords.end() ? nullptr : &*hit;
}

bool Seen(const std::string& directory, const std::string& fileName) {
    return Find(directory, fileName) != nullptr;
}

std::size_t CountFor(const std::string& directory) {
    return std::count_if(gRecords.begin(), gRecords.end(),
                         [&](const TInfoCallBack& info) { return info.Directory == directory; });
}

void ResetGlobals() {
    gRecords.clear();
    gArmed.clear();
    gErrors.clear();
    gThrowFor.clear();
    gStopInCallback = false;
}

class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlobals();
        Watcher.reset();
    }

    // Every watcher a test started is stopped and gone, with the threads that served it,
    // before its folders are removed.
    void TearDown() override {
        for (const auto& link : started_) {
            Watcher = link;
            StopWatch();
        }
        EXPECT_TRUE(Pump([&] {
            return std::all_of(started_.begin(), started_.end(),
                               [](const auto& link) { return link->Ended(); });
        })) << "a watcher did not end";
        ResetGlobals();
    }

    std::shared_ptr<TWFSLink> Start(const std::string& directory, bool subtree = true,
                                    TWFSEvents events = kAllEvents) {
        StartWatch(directory, FILE_NOTIFY_CHANGE_LAST_WRITE, subtree, Collect, events);
        started_.push_back(Watcher);
        return Watcher;
    }

    /// Starts a watcher and waits until its first request has been accepted, so that changes
    /// made from now on are reported.
    std::shared_ptr<TWFSLink> StartArmed(const std::string& directory, bool subtree = true) {
        const auto before = std::count(gArmed.begin(), gArmed.end(), directory);
        auto link = Start(directory, subtree);
        EXPECT_TRUE(Pump([&] {
            return std::count(gArmed.begin(), gArmed.end(), directory) > before;
        })) << "never armed: "
            << directory;
        return link;
    }

    TempDir tmp_;
    std::vector<std::shared_ptr<TWFSLink>> started_;
};

TEST_F(WatcherTest, DirectoryEndsWithExactlyOneDelimiter) {
    const std::string bare = tmp_.path().string();
    struct Case {
        std::string given;
        std::string watched;
        bool subtree;
    };
    // The root is watched without its subtree: the case is about the name alone.
    const std::string delimited = bare + Delimiter;
    const std::string root(1, Delimiter);
    for (const Case& c :
         {Case{bare, delimited, true}, Case{delimited, delimited, true}, Case{"", root, false}}) {
        SCOPED_TRACE("given '" + c.given + "'");
        gArmed.clear();
        auto link = Start(c.given, c.subtree);
        ASSERT_TRUE(Pump([] { return !gArmed.empty(); }));
        EXPECT_EQ(gArmed.front(), c.watched);
        StopWatch();
        ASSERT_TRUE(Pump([&] { return !link->Alive(); }));
    }
    EXPECT_TRUE(gErrors.empty());

    StartArmed(delimited);
    writeFile(tmp_ / "found.exe", kHeader);
    ASSERT_TRUE(Pump([&] { return Seen(delimited, "found.exe"); }));
    const TInfoCallBack* hit = Find(delimited, "found.exe");
    EXPECT_EQ(hit->Directory + hit->FileName, tmp_ / "found.exe");
}

TEST_F(WatcherTest, FolderThatCannotBeOpenedEndsTheWatcherWithTheReason) {
    writeFile(tmp_ / "plain.txt", "not a folder");
    struct Case {
        const char* label;
        std::string path;
        std::vector<DWORD> reasons;
    };
    const Case cases[] = {
        {"missing", tmp_ / "absent", {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
        {"missing parent", tmp_ / "absent/deeper", {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
        // Windows refuses a file's name with a delimiter after it as a name.
        {"a file", tmp_ / "plain.txt", {ERROR_DIRECTORY, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        gErrors.clear();
        auto link = Start(c.path); // returns normally: the failure is the watcher thread's
        EXPECT_EQ(Watcher, link);
        ASSERT_TRUE(Pump([&] { return !link->Alive(); }));
        ASSERT_EQ(gErrors.size(), 1u);
        EXPECT_EQ(gErrors[0].first, c.path + Delimiter);
        std::vector<std::string> texts;
        for (DWORD reason : c.reasons)
            texts.push_back(SysErrorMessage(reason));
        EXPECT_NE(std::find(texts.begin(), texts.end(), gErrors[0].second), texts.end())
            << "reported: " << gErrors[0].second;

        // The slot still names the ended watcher; stopping it is harmless and empties it.
        StopWatch();
        EXPECT_EQ(Watcher, nullptr);
        StopWatch();
    }
    EXPECT_TRUE(gRecords.empty());
    EXPECT_TRUE(gArmed.empty());

    // A later watch works as usual.
    StartArmed(tmp_.dir());
    writeFile(tmp_ / "after.exe", kHeader);
    EXPECT_TRUE(Pump([&] { return Seen(tmp_.dir(), "after.exe"); }));
}

TEST_F(WatcherTest, StopRightAfterStartReportsNothing) {
    // Whether the thread has run yet when the stop comes is up to the scheduler; both orders
    // occur over the rounds, and neither may deliver anything.
    for (int round = 0; round < 20; ++round) {
        auto link = Start(tmp_.dir(), true, TWFSEvents{OnError, nullptr});
        StopWatch();
        EXPECT_EQ(Watcher, nullptr);
        writeFile(tmp_ / ("late" + std::to_string(round) + ".exe"), kHeader);
    }
    ASSERT_TRUE(Pump([&] {
        return std::none_of(started_.begin(), started_.end(),
                            [](const auto& link) { return link->Alive(); });
    }));
    EXPECT_TRUE(gRecords.empty());
    EXPECT_TRUE(gErrors.empty());
}

TEST_F(WatcherTest, StopWakesAWaitingWatcher) {
    for (bool changePending : {false, true}) {
        SCOPED_TRACE(changePending ? "with a change pending" : "idle");
        gRecords.clear();
        auto link = StartArmed(tmp_.dir());
        if (changePending) {
            writeFile(tmp_ / "pending.exe", kHeader);
        } else {
            ASSERT_TRUE(Pump(testing_support::otherThreadsAsleep))
                << "the watcher never came to wait";
        }
        StopWatch();
        EXPECT_EQ(Watcher, nullptr);
        ASSERT_TRUE(Pump([&] { return !link->Alive(); }));
        if (!changePending) {
            EXPECT_TRUE(gRecords.empty());
        }
        StopWatch(); // a second stop finds the slot empty
    }
    EXPECT_TRUE(gErrors.empty());
}

TEST_F(WatcherTest, StopFromInsideTheCallbackEndsAfterThatEntry) {
    auto link = StartArmed(tmp_.dir());
    gStopInCallback = true;
    for (const char* name : {"a.exe", "b.exe", "c.exe"})
        writeFile(tmp_ / name, kHeader);
    ASSERT_TRUE(Pump([&] { return !link->Alive(); }));
    EXPECT_EQ(gRecords.size(), 1u);
    EXPECT_EQ(Watcher, nullptr);
    EXPECT_TRUE(gErrors.empty());
}

TEST_F(WatcherTest, TwoWatchersRunSideBySideAndStopStopsTheSecond) {
    fs::create_directory(tmp_ / "one");
    fs::create_directory(tmp_ / "two");
    const std::string one = tmp_ / "one" + Delimiter;
    const std::string two = tmp_ / "two" + Delimiter;
    auto first = StartArmed(one);
    auto second = StartArmed(two);
    EXPECT_EQ(Watcher, second);

    writeFile(tmp_ / "one/a.exe", kHeader);
    writeFile(tmp_ / "two/b.exe", kHeader);
    ASSERT_TRUE(Pump([&] { return Seen(one, "a.exe") && Seen(two, "b.exe"); }));

    StopWatch();
    EXPECT_EQ(Watcher, nullptr);
    ASSERT_TRUE(Pump([&] { return !second->Alive(); }));
    EXPECT_TRUE(first->Alive());
    writeFile(tmp_ / "one/c.exe", kHeader);
    EXPECT_TRUE(Pump([&] { return Seen(one, "c.exe"); }));
}

TEST_F(WatcherTest, CallbackExceptionEndsThatWatcherAlone) {
    fs::create_directory(tmp_ / "failing");
    fs::create_directory(tmp_ / "healthy");
    const std::string failing = tmp_ / "failing" + Delimiter;
    const std::string healthy = tmp_ / "healthy" + Delimiter;
    gThrowFor.insert(failing);
    auto bad = StartArmed(failing);
    auto good = StartArmed(healthy);

    writeFile(tmp_ / "failing/x.exe", kHeader);
    ASSERT_TRUE(Pump([&] { return !bad->Alive(); }));
    EXPECT_EQ(CountFor(failing), 1u);
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(gErrors[0].first, failing);
    EXPECT_EQ(gErrors[0].second, "callback refused x.exe");
    EXPECT_EQ(Watcher, good);

    // Later changes reach the healthy watcher only; the marker shows they have been delivered.
    writeFile(tmp_ / "failing/y.exe", kHeader);
    writeFile(tmp_ / "healthy/marker", "m");
    ASSERT_TRUE(Pump([&] { return Seen(healthy, "marker"); }));
    EXPECT_EQ(CountFor(failing), 1u);
}

TEST_F(WatcherTest, FilesBelowTheFolderHaveRelativeNames) {
    if (const std::string wine = testing_support::wineVersion(); !wine.empty())
        GTEST_SKIP() << "Wine " << wine << " reports nothing from a subfolder that existed "
                     << "before the request; Windows reports it with its relative path";
    fs::create_directories(tmp_ / "sub/deeper");
    StartArmed(tmp_.dir());
    writeFile(tmp_ / "sub/deeper/inner.exe", kHeader);
    const std::string inner = native("sub/deeper/inner.exe");
    ASSERT_TRUE(Pump([&] { return Seen(tmp_.dir(), inner); }));
    const TInfoCallBack* hit = Find(tmp_.dir(), inner);
    EXPECT_EQ(hit->Action, FILE_ACTION_MODIFIED);
    EXPECT_EQ(hit->Directory + hit->FileName, tmp_ / "sub/deeper/inner.exe");
}

TEST_F(WatcherTest, FileWrittenAtOnceIntoNewFoldersIsReported) {
    StartArmed(tmp_.dir());
    for (const char* path : {"a/b/x.exe", "n1/n2/n3/n4/y.exe"}) {
        SCOPED_TRACE(path);
        fs::create_directories(fs::path(tmp_ / path).parent_path());
        writeFile(tmp_ / path, kHeader);
        EXPECT_TRUE(Pump([&] { return Seen(tmp_.dir(), native(path)); }));
    }
}

// What the change service reports for work inside folders that were not made under the watch:
// one that existed before the request, one moved in from outside and one renamed inside the
// tree. Windows reports each change with the file's path as it is now, relative to the watched
// folder; so does the POSIX layer.
struct FolderCase {
    const char* label;
    std::function<void(const TempDir& tree, const TempDir& outside)> before; ///< before the watch
    std::function<void(const TempDir& tree, const TempDir& outside)> during; ///< once armed
    std::vector<std::pair<DWORD, std::string>> expected; ///< action and '/'-separated name
    /// Wine's own emulation of the service misses this case (empty when it does not).
    const char* wineGap;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.label;
}

class WatcherFolderTest : public WatcherTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(WatcherFolderTest, ReportsChangesWithTheFilesPathAsItIsNow) {
    const FolderCase& c = GetParam();
    if (const std::string wine = testing_support::wineVersion(); !wine.empty() && *c.wineGap)
        GTEST_SKIP() << "Wine " << wine << " " << c.wineGap;
    TempDir outside;
    if (c.before)
        c.before(tmp_, outside);
    StartWatch(tmp_.dir(), FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME, true,
               Collect, kAllEvents);
    started_.push_back(Watcher);
    ASSERT_TRUE(Pump([] { return !gArmed.empty(); }));
    c.during(tmp_, outside);
    const auto seenAll = [&] {
        return std::all_of(c.expected.begin(), c.expected.end(), [](const auto& want) {
            return std::any_of(gRecords.begin(), gRecords.end(), [&](const TInfoCallBack& info) {
                return static_cast<DWORD>(info.Action) == want.first &&
                       info.FileName == native(want.second);
            });
        });
    };
    EXPECT_TRUE(Pump(seenAll, std::chrono::seconds(5))) << [] {
        std::string seen;
        for (const TInfoCallBack& info : gRecords)
            seen += std::to_string(info.Action) + " " + info.FileName + "; ";
        return "seen: " + seen;
    }();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WatcherFolderTest,
    ::testing::Values(
        FolderCase{
            "WriteInAFolderMadeBefore",
            [](const TempDir& tree, const TempDir&) { fs::create_directory(tree / "old"); },
            [](const TempDir& tree, const TempDir&) { writeFile(tree / "old/x.exe", kHeader); },
            {{FILE_ACTION_ADDED, "old/x.exe"}, {FILE_ACTION_MODIFIED, "old/x.exe"}},
            "reports nothing from a subfolder that existed before the request"},
        FolderCase{"RenameAndDeleteInAFolderMadeBefore",
                   [](const TempDir& tree, const TempDir&) {
                       fs::create_directory(tree / "old");
                       writeFile(tree / "old/a.tmp", kHeader);
                       writeFile(tree / "old/gone", "x");
                   },
                   [](const TempDir& tree, const TempDir&) {
                       fs::rename(tree / "old/a.tmp", tree / "old/a.exe");
                       fs::remove(tree / "old/gone");
                   },
                   {{FILE_ACTION_RENAMED_OLD_NAME, "old/a.tmp"},
                    {FILE_ACTION_RENAMED_NEW_NAME, "old/a.exe"},
                    {FILE_ACTION_REMOVED, "old/gone"}},
                   "reports nothing from a subfolder that existed before the request"},
        FolderCase{
            "WriteInAFolderMovedIn",
            [](const TempDir&, const TempDir& outside) { fs::create_directory(outside / "pack"); },
            [](const TempDir& tree, const TempDir& outside) {
                fs::rename(outside / "pack", tree / "pack");
                writeFile(tree / "pack/y.exe", kHeader);
            },
            {{FILE_ACTION_MODIFIED, "pack/y.exe"}},
            "reports nothing for a write inside a folder moved into the tree"},
        FolderCase{"WriteInAFolderRenamedInside",
                   nullptr,
                   [](const TempDir& tree, const TempDir&) {
                       fs::create_directory(tree / "before");
                       writeFile(tree / "before/first", "x");
                       fs::rename(tree / "before", tree / "after");
                       writeFile(tree / "after/z.exe", kHeader);
                   },
                   {{FILE_ACTION_MODIFIED, "after/z.exe"}},
                   "reports a write in a renamed folder under the folder's old name"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(WatcherTest, SymbolicLinksToFoldersAreNotFollowed) {
    TempDir outside;
    std::error_code refused;
    fs::create_directory_symlink(outside.path(), tmp_ / "early_link", refused);
    if (refused)
        GTEST_SKIP() << "no symbolic link to a folder can be made here: " << refused.message();
    StartArmed(tmp_.dir());
    fs::create_directory_symlink(outside.path(), tmp_ / "late_link");
    writeFile(outside / "hidden.exe", kHeader);
    writeFile(tmp_ / "marker", "m");
    ASSERT_TRUE(Pump([&] { return Seen(tmp_.dir(), "marker"); }));
    for (const TInfoCallBack& info : gRecords)
        EXPECT_EQ(info.FileName.find("hidden"), std::string::npos) << info.FileName;
}

TEST_F(WatcherTest, StartStopCyclesLeaveNoDescriptorOrThreadBehind) {
    using testing_support::openFileDescriptors;
    using testing_support::threadCount;
    // One cycle first, so that whatever the layers set up once per process is in the baseline.
    Start(tmp_.dir(), true, {});
    StopWatch();
    ASSERT_TRUE(Pump([&] { return !started_.back()->Alive(); }));
    const int fdsBefore = openFileDescriptors();
    const int threadsBefore = threadCount();

    // Most cycles stop a watcher that has barely started; every fourth waits until the folder
    // is open and the first request pending, so that those are torn down as well.
    for (int cycle = 0; cycle < 1000; ++cycle) {
        const bool arm = cycle % 4 == 0;
        gArmed.clear();
        StartWatch(tmp_.dir(), FILE_NOTIFY_CHANGE_LAST_WRITE, true, Collect,
                   TWFSEvents{OnError, arm ? OnArmed : nullptr});
        if (arm) {
            ASSERT_TRUE(Pump([] { return !gArmed.empty(); }));
        }
        StopWatch();
        CheckSynchronize();
    }
    EXPECT_TRUE(Pump([&] {
        return openFileDescriptors() <= fdsBefore && threadCount() <= threadsBefore;
    })) << "descriptors "
        << openFileDescriptors() << " (were " << fdsBefore << "), threads " << threadCount()
        << " (were " << threadsBefore << ")";
    EXPECT_TRUE(gRecords.empty());
    EXPECT_TRUE(gErrors.empty());
}

// The program may end while a watcher runs, waiting on its port or blocked handing an entry to
// a main thread that has stopped running handed-over calls; the exit must neither crash nor hang.
TEST(WatcherExitDeathTest, RunningWatcherDoesNotDisturbTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool entryInHand : {false, true}) {
        SCOPED_TRACE(entryInHand ? "entry in hand" : "waiting");
        EXPECT_EXIT(
            {
                ResetGlobals();
                const fs::path folder =
                    fs::temp_directory_path() / ("nolvar-exit-" + std::to_string(::getpid()));
                fs::create_directory(folder);
                StartWatch(folder.string(), FILE_NOTIFY_CHANGE_LAST_WRITE, true, Collect,
                           kAllEvents);
                if (!Pump([] { return !gArmed.empty(); }))
                    std::_Exit(2);
                CloseSynchronize();
                if (entryInHand)
                    writeFile(folder / "f.exe", kHeader);
                fs::remove_all(folder);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
