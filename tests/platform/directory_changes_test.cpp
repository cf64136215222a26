// Change notifications on real folders, through the calls the watcher makes.
#include <windows.h>

#include "platform/posix/win32/completion_port.h"
#include "platform/posix/inotify/inotify_watch.h"
#include "platform/posix/fanotify/fanotify_watch.h"
#include "tests/support/process_state.h"
#include "tests/support/fanotify_required.h"
#include "tests/support/numbered.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rights.h"
#include "tests/platform/change_backends.h"
#include "tests/platform/watched_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>

namespace fs = std::filesystem;
using testing_support::Numbered;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

constexpr DWORD kLastWrite = FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kNames = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

// Every test of the calls runs once per backend.
class ReadDirectoryChanges : public ChangeBackendTest<> {};
INSTANTIATE_TEST_SUITE_P(Backends, ReadDirectoryChanges, AllChangeBackends(), ChangeBackendRowName);

TEST_P(ReadDirectoryChanges, ReportsFilesInSubfoldersByRelativeName) {
    TempDir temp;
    fs::create_directories(temp.path() / "sub" / "deeper");
    WatchedFolder watched(temp.path());
    ASSERT_TRUE(watched.Request());
    writeFile(temp.path() / "sub" / "deeper" / "x.exe", "MZP");

    auto completion = watched.Wait();
    ASSERT_TRUE(completion);
    EXPECT_TRUE(completion->ok);
    EXPECT_EQ(completion->key, WatchedFolder::kKey);
    EXPECT_EQ(completion->overlapped, watched.overlapped());
    EXPECT_GT(completion->bytes, 0u);
    ASSERT_FALSE(completion->changes.empty());
    EXPECT_EQ(completion->changes[0], (Change{FILE_ACTION_MODIFIED, "sub/deeper/x.exe"}));
}

TEST_P(ReadDirectoryChanges, FileHeldOpenIsReportedOnceItsHeaderIsWritten) {
    TempDir temp;
    WatchedFolder watched(temp.path());
    ASSERT_TRUE(watched.Request());
    const int fd = ::open((temp / "open.exe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "MZ\x90", 3), 3);
    auto completion = watched.Wait();
    ::close(fd);
    ASSERT_TRUE(completion);
    EXPECT_TRUE(Contains(completion->changes, FILE_ACTION_MODIFIED, "open.exe"));
}

// The writes between a write run's start and the writer's close add no entries. How many
// of the two entries arrive in one completion depends on timing; never more than two.
TEST_P(ReadDirectoryChanges, ChunkedWriteGivesAtMostTwoEntries) {
    TempDir temp;
    WatchedFolder watched(temp.path());
    ASSERT_TRUE(watched.Request());
    const int fd = ::open((temp / "big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(::write(fd, "abcd", 4), 4);
    ::close(fd);
    writeFile(temp.path() / "sentinel", "x");
    const auto changes = watched.CollectUntil("sentinel");
    EXPECT_GE(CountNamed(changes, "big.bin"), 1);
    EXPECT_LE(CountNamed(changes, "big.bin"), 2);
    EXPECT_TRUE(Contains(changes, FILE_ACTION_MODIFIED, "sentinel"));
}

// Changes made while no request is pending are kept and come with the next request; the same
// file written again meanwhile is not repeated while its entry is still held.
TEST_P(ReadDirectoryChanges, HoldsChangesBetweenRequests) {
    TempDir temp;
    WatchedFolder watched(temp.path());
    ASSERT_TRUE(watched.Request());
    writeFile(temp.path() / "first", "1");
    ASSERT_TRUE(watched.Wait()); // nothing pending from here on

    for (int i = 0; i < 3; ++i)
        writeFile(temp.path() / "again", "MZP");
    writeFile(temp.path() / "last", "x");
    const auto changes = watched.CollectUntil("last");
    EXPECT_GE(CountNamed(changes, "again"), 1);
    // Three write runs give six events; only the race between draining and the request can
    // let a second one through.
    EXPECT_LE(CountNamed(changes, "again"), 2);
}

TEST_P(ReadDirectoryChanges, WhatDoesNotFitComesWithTheNextRequest) {
    TempDir temp;
    WatchedFolder watched(temp.path(), kNames, 64); // room for two short records
    ASSERT_TRUE(watched.Request());
    writeFile(temp.path() / "f0", "");
    ASSERT_TRUE(watched.Wait());

    for (int i = 1; i <= 6; ++i)
        writeFile(temp.path() / Numbered("f", i), "");
    const auto changes = watched.CollectUntil("f6");
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(Contains(changes, FILE_ACTION_ADDED, Numbered("f", i))) << i;
}

// A name too long for the caller's whole buffer cannot be handed over; the caller is told so
// with an error instead of an empty completion it would take for nothing, and what follows the
// name still comes.
TEST_P(ReadDirectoryChanges, NameLongerThanTheBufferIsSaidAsAnError) {
    TempDir temp;
    WatchedFolder watched(temp.path(), kNames, 64);
    ASSERT_TRUE(watched.Request());
    writeFile(temp.path() / "f0", "");
    ASSERT_TRUE(watched.Wait());

    writeFile(temp.path() / std::string(40, 'x'), "");
    writeFile(temp.path() / "after", "");
    ASSERT_TRUE(watched.Request());
    const auto said = watched.Wait();
    ASSERT_TRUE(said);
    EXPECT_FALSE(said->ok);
    EXPECT_EQ(said->error, ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(Contains(watched.CollectUntil("after"), FILE_ACTION_ADDED, "after"));
}

// mkdir -p a/b/c && cp x.exe a/b/c/ can finish before the layer has read a single event: the
// new folders are listed right after their watches are added.
TEST_P(ReadDirectoryChanges, FileWrittenRightAfterMkdirPIsReported) {
    TempDir temp;
    WatchedFolder watched(temp.path());
    ASSERT_TRUE(watched.Request());
    for (int i = 0; i < 20; ++i) {
        const std::string leaf = Numbered("t", i) + "/b/c";
        fs::create_directories(temp.path() / leaf);
        writeFile(temp.path() / leaf / "x.exe", "MZP");
        const auto changes = watched.CollectUntil(leaf + "/x.exe");
        ASSERT_TRUE(Contains(changes, FILE_ACTION_MODIFIED, leaf + "/x.exe")) << leaf;
    }
}

TEST_P(ReadDirectoryChanges, FolderCreatedLaterIsWatched) {
    TempDir temp;
    WatchedFolder watched(temp.path());
    ASSERT_TRUE(watched.Request());
    fs::create_directory(temp.path() / "late");
    writeFile(temp.path() / "late" / "one", "1");
    ASSERT_TRUE(Contains(watched.CollectUntil("late/one"), FILE_ACTION_MODIFIED, "late/one"));
    // Well after the listing: only the folder's own watch can report this one.
    writeFile(temp.path() / "late" / "two", "2");
    EXPECT_TRUE(Contains(watched.CollectUntil("late/two"), FILE_ACTION_MODIFIED, "late/two"));
}

// The watch's threads start with the rights of the thread that makes the first request. One
// without the right to keep the access times of another user's folders (no CAP_FOWNER) still
// arms and lists a folder of theirs that is moved in.
TEST_P(ReadDirectoryChanges, FolderOfAnotherUserIsWatchedWithoutTheRightToKeepItsAccessTime) {
    TempDir temp;
    TempDir outside;
    const fs::path theirs = outside.path() / "theirs";
    fs::create_directory(theirs);
    writeFile(theirs / "early.exe", "MZP");
    const auto GiveAway = [&] {
        return ::chown(theirs.c_str(), 65534, 65534) == 0 &&
               ::chown((theirs / "early.exe").c_str(), 65534, 65534) == 0;
    };
    if (!GiveAway())
        GTEST_SKIP() << "no folder can be given to another user here";
    std::optional<WatchedFolder> watched;
    bool dropped = false;
    std::thread([&] {
        dropped = testing_support::DropCapabilitiesOfThisThread({CAP_FOWNER});
        if (dropped) {
            watched.emplace(temp.path());
            watched->Request();
        }
    }).join();
    if (!dropped)
        GTEST_SKIP() << "CAP_FOWNER cannot be dropped here";
    ASSERT_TRUE(GiveAway()); // once more, so that the file counts as changed since the watch began
    fs::rename(theirs, temp.path() / "theirs");
    EXPECT_TRUE(Contains(watched->CollectUntil("theirs/early.exe"), FILE_ACTION_MODIFIED,
                         "theirs/early.exe"));
    writeFile(temp.path() / "theirs" / "late.exe", "MZP");
    EXPECT_TRUE(Contains(watched->CollectUntil("theirs/late.exe"), FILE_ACTION_MODIFIED,
                         "theirs/late.exe"));
}

TEST_P(ReadDirectoryChanges, RenamedFolderReportsItsNewName) {
    TempDir temp;
    fs::create_directories(temp.path() / "old" / "inner");
    WatchedFolder watched(temp.path(), kNames | kLastWrite);
    ASSERT_TRUE(watched.Request());
    fs::rename(temp.path() / "old", temp.path() / "new");
    writeFile(temp.path() / "new" / "inner" / "x.exe", "MZP");
    const auto changes = watched.CollectUntil("new/inner/x.exe", FILE_ACTION_MODIFIED);
    // A read can fall between the two halves of the rename, which then arrive as removed and
    // added; either way the folder's files are reported under the new name.
    EXPECT_TRUE(Contains(changes, FILE_ACTION_RENAMED_NEW_NAME, "new") ||
                Contains(changes, FILE_ACTION_ADDED, "new"));
    EXPECT_TRUE(Contains(changes, FILE_ACTION_MODIFIED, "new/inner/x.exe"));
    for (const Change& c : changes)
        EXPECT_FALSE(c.name.starts_with("old/")) << c.name;
}

TEST_P(ReadDirectoryChanges, NeitherSymlinksNorFoldersMovedOutAreFollowed) {
    TempDir temp;
    TempDir outside;
    fs::create_directories(temp.path() / "tree" / "leaving");
    fs::create_directory_symlink(outside.path(), temp.path() / "tree" / "link");
    WatchedFolder watched(temp.path() / "tree");
    ASSERT_TRUE(watched.Request());
    fs::rename(temp.path() / "tree" / "leaving", temp.path() / "gone");
    fs::create_directory_symlink(outside.path(), temp.path() / "tree" / "late-link");

    writeFile(outside.path() / "x.exe", "MZP");
    writeFile(temp.path() / "gone" / "y.exe", "MZP");
    writeFile(temp.path() / "tree" / "sentinel", "x");
    const auto changes = watched.CollectUntil("sentinel");
    ASSERT_TRUE(Contains(changes, FILE_ACTION_MODIFIED, "sentinel"));
    for (const Change& c : changes)
        EXPECT_EQ(c.name, "sentinel");
}

// A name that is not UTF-8 reaches the caller as escaped UTF-16 and converts back to the very
// bytes, so the reported file can be opened.
TEST_P(ReadDirectoryChanges, NonUtf8NameRoundTripsToAnOpenableFile) {
    TempDir temp;
    WatchedFolder watched(temp.path());
    ASSERT_TRUE(watched.Request());
    const std::string name = "caf\xe9-\xff.exe";
    writeFile(temp.path() / name, "MZP");
    const auto changes = watched.CollectUntil(name);
    ASSERT_TRUE(Contains(changes, FILE_ACTION_MODIFIED, name));

    const std::string full = temp.dir() + name;
    HANDLE file = CreateFileA(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST_P(ReadDirectoryChanges, CloseAbortsThePendingRequestAndFreesEverything) {
    TempDir temp;
    fs::create_directories(temp.path() / "a" / "b");
    // A sanitizer runtime starts a helper thread with the process's first thread; let that
    // happen before counting.
    std::thread([] {}).join();
    const int fdsBefore = testing_support::openFileDescriptors();
    const int threadsBefore = testing_support::threadCount();
    {
        WatchedFolder watched(temp.path());
        ASSERT_TRUE(watched.Request());
        EXPECT_EQ(testing_support::threadCount(), threadsBefore + 1);
        watched.CloseFolder();
        // The reader is gone once CloseHandle returns: nothing can write into the buffer now.
        EXPECT_EQ(testing_support::threadCount(), threadsBefore);

        auto completion = watched.Wait(std::chrono::seconds(1));
        ASSERT_TRUE(completion);
        EXPECT_FALSE(completion->ok);
        EXPECT_EQ(completion->error, ERROR_OPERATION_ABORTED);
        EXPECT_EQ(completion->overlapped, watched.overlapped());
        EXPECT_EQ(completion->key, WatchedFolder::kKey);
        EXPECT_EQ(completion->bytes, 0u);

        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(watched.Request());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(testing_support::openFileDescriptors(), fdsBefore);
}

// Paths are built from the folder's path, so a watched folder that no longer stands there is
// said once, with an error completion; the reader neither spins nor ends, and the handle still
// closes cleanly with the request aborted.
TEST_P(ReadDirectoryChanges, WatchedFolderRemovedIsSaidOnceAndLeavesTheHandleUsable) {
    TempDir temp;
    fs::create_directories(temp.path() / "root" / "sub");
    WatchedFolder watched(temp.path() / "root");
    ASSERT_TRUE(watched.Request());
    fs::remove_all(temp.path() / "root");
    auto said = watched.Wait();
    ASSERT_TRUE(said);
    EXPECT_FALSE(said->ok);
    EXPECT_EQ(said->error, ERROR_FILE_INVALID);
    EXPECT_EQ(said->bytes, 0u);

    ASSERT_TRUE(watched.Request());
    timespec before{}, after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    EXPECT_FALSE(watched.Wait(std::chrono::milliseconds(200)));
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double cpuMs = static_cast<double>(after.tv_sec - before.tv_sec) * 1e3 +
                         static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 100.0) << "the reader keeps running with nothing to read";
    watched.CloseFolder();
    auto completion = watched.Wait();
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->error, ERROR_OPERATION_ABORTED);
}

TEST_P(ReadDirectoryChanges, RefusesWhatIsNotAnOverlappedFolderRequest) {
    TempDir temp;
    writeFile(temp.path() / "file", "x");
    alignas(DWORD) unsigned char buffer[64];
    OVERLAPPED ov{};
    DWORD bytes = 0;
    EXPECT_FALSE(ReadDirectoryChangesW(INVALID_HANDLE_VALUE, buffer, sizeof buffer, TRUE,
                                       kLastWrite, &bytes, &ov, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    HANDLE file = CreateFileA((temp / "file").c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(
        ReadDirectoryChangesW(file, buffer, sizeof buffer, TRUE, kLastWrite, &bytes, &ov, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(file);

    WatchedFolder watched(temp.path());
    EXPECT_FALSE(ReadDirectoryChangesW(watched.folder(), buffer, sizeof buffer, TRUE, kLastWrite,
                                       &bytes, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(ReadDirectoryChangesW(watched.folder(), buffer + 1, 60, TRUE, kLastWrite, &bytes,
                                       &ov, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(ReadDirectoryChangesW(watched.folder(), buffer, sizeof buffer, TRUE, 0, &bytes,
                                       &ov, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Past the hold limit the held changes are dropped; the next request reports the loss with
// no entries, then every file changed since the last change handed over is listed, and
// changes after it are reported as usual. Each backend's session holds its own.
template <class Watch> class HoldLimit : public testing::Test {
  protected:
    void SetUp() override {
        if (std::is_same_v<Watch, nolvar::win32::FanotifyWatch>)
            if (const std::string reason = FanotifySkipReason(); !reason.empty()) {
                testing_support::FailWhereFanotifyIsRequired(reason);
                GTEST_SKIP() << "fanotify row: " << reason;
            }
    }

    /// A started session on temp that holds up to holdLimit bytes of records.
    std::unique_ptr<Watch> StartSession(const TempDir& temp, std::size_t holdLimit) {
        using namespace nolvar::win32;
        UniqueFd fd(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        EXPECT_EQ(::fstat(fd.get(), &st), 0);
        auto watch =
            std::make_unique<Watch>(WatchedRoot{std::move(fd), st.st_dev, st.st_ino, temp.path()},
                                    WatchSettings{FILE_NOTIFY_CHANGE_FILE_NAME, true}, holdLimit);
        EXPECT_EQ(watch->Start(), ERROR_SUCCESS);
        return watch;
    }
};
using Sessions = testing::Types<nolvar::win32::InotifyWatch, nolvar::win32::FanotifyWatch>;
class SessionNames {
  public:
    template <class Watch> static std::string GetName(int) {
        return std::is_same_v<Watch, nolvar::win32::FanotifyWatch> ? "fanotify" : "inotify";
    }
};
TYPED_TEST_SUITE(HoldLimit, Sessions, SessionNames);

TYPED_TEST(HoldLimit, GivesOneEmptyCompletionThenWhatWasDropped) {
    using namespace nolvar::win32;
    TempDir temp;
    auto session = this->StartSession(temp, 256);
    TypeParam& watch = *session;
    auto port = std::make_shared<CompletionPort>();
    alignas(DWORD) unsigned char buffer[4097];
    OVERLAPPED ov{};
    auto wait = [&](CompletionPacket& packet) {
        return port->Wait(5000, packet) == CompletionPort::WaitResult::Packet;
    };

    std::set<std::string> written;
    for (int i = 0; i < 40; ++i) { // ~40 x 24 bytes: far past 256
        written.insert("file" + std::to_string(100 + i));
        writeFile(temp.path() / ("file" + std::to_string(100 + i)), "");
    }
    // Keep asking until the marker shows up, counting the empty completions on the way.
    int empty = 0;
    bool sawAfterLoss = false;
    std::set<std::string> seen;
    for (int round = 0; round < 100 && !sawAfterLoss; ++round) {
        std::memset(buffer, 0, sizeof buffer);
        watch.Submit({buffer, sizeof buffer, &ov, port, 1});
        CompletionPacket packet;
        ASSERT_TRUE(wait(packet));
        if (packet.bytes == 0) {
            ++empty;
            writeFile(temp.path() / ("after-" + std::to_string(round)), "");
            continue;
        }
        for (const Change& c : ParseRecords(buffer, packet.bytes, sizeof buffer)) {
            seen.insert(c.name);
            if (c.name.starts_with("after-"))
                sawAfterLoss = true;
        }
    }
    EXPECT_GE(empty, 1);
    EXPECT_TRUE(sawAfterLoss);
    for (const std::string& name : written)
        EXPECT_TRUE(seen.count(name)) << "lost: " << name;
    watch.Stop();
}

// A caller that takes nothing while far more changes come than the limit holds: they collapse
// into one loss and the reader keeps going. Once it takes again, one listing hands over what
// was lost (never again for the same changes), and the watch then goes quiet instead of
// listing the tree over and over.
TYPED_TEST(HoldLimit, ASlowCallerGetsEveryFileAndTheWatchThenGoesQuiet) {
    using namespace nolvar::win32;
    TempDir temp;
    auto session = this->StartSession(temp, 1024);
    TypeParam& watch = *session;
    auto port = std::make_shared<CompletionPort>();
    alignas(DWORD) unsigned char buffer[4097];
    OVERLAPPED ov{};

    // The caller is away while the limit is passed many times over, and changes keep coming
    // while it catches up.
    std::set<std::string> written;
    const auto write = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            writeFile(temp.path() / Numbered("f", i), "");
    };
    for (int i = 10000; i < 14000; ++i)
        written.insert(Numbered("f", i));
    write(10000, 12000);
    std::map<std::string, int> times;
    int empty = 0;
    for (int next = 12000;; next = std::min(next + 20, 14000)) {
        write(next, std::min(next + 20, 14000));
        std::memset(buffer, 0, sizeof buffer);
        ASSERT_EQ(watch.Submit({buffer, sizeof buffer, &ov, port, 1}), ERROR_SUCCESS);
        CompletionPacket packet;
        // Quiet for a second: everything has been handed over.
        if (port->Wait(1000, packet) != CompletionPort::WaitResult::Packet)
            break;
        ASSERT_EQ(packet.error, ERROR_SUCCESS);
        if (packet.bytes == 0)
            ++empty;
        for (const Change& c : ParseRecords(buffer, packet.bytes, sizeof buffer))
            ++times[c.name];
        ASSERT_LT(empty, 20) << "the watch keeps losing what it lists";
    }
    EXPECT_GE(empty, 1);
    // A file may come from its own event and from the listing of a loss; one written just as
    // a listing starts may meet the next one too, but on average a file comes twice at most.
    int handedOver = 0;
    for (const std::string& name : written) {
        EXPECT_GE(times[name], 1) << "lost: " << name;
        handedOver += times[name];
    }
    EXPECT_LE(handedOver, 2 * static_cast<int>(written.size())) << "listings repeat themselves";
    watch.Stop();
}

// The watch limit is per user namespace, so a child process in a namespace of its own can
// lower it without touching the machine's setting.
TEST(InotifyWatchLimit, FailsTheFirstRequest) {
    TempDir temp;
    for (int i = 0; i < 8; ++i)
        fs::create_directories(temp.path() / Numbered("d", i));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER) != 0)
            ::_exit(77);
        // Only inotify has a limit of watches to reach.
        nolvar::win32::ForceChangeBackend(nolvar::win32::ChangeBackend::Inotify);
        std::ofstream("/proc/sys/user/max_inotify_watches") << 4;
        HANDLE folder =
            CreateFileA(temp.path().c_str(), FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        HANDLE port = CreateIoCompletionPort(folder, nullptr, 1, 0);
        alignas(DWORD) static unsigned char buffer[4097];
        OVERLAPPED ov{};
        DWORD bytes = 0;
        const BOOL ok = ReadDirectoryChangesW(folder, buffer, sizeof buffer, TRUE, kLastWrite,
                                              &bytes, &ov, nullptr);
        const DWORD error = GetLastError();
        CloseHandle(folder);
        CloseHandle(port);
        if (ok)
            ::_exit(78); // the limit did not take: nothing to check
        ::_exit(error == ERROR_NOT_ENOUGH_QUOTA ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "cannot lower the watch limit in a user namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

// The rename records of a file, as a Windows watch with file names asked for gives them.
struct FileRenameCase {
    const char* label;
    const char* from; // relative to the watched folder; "../" leaves it
    const char* to;
    std::vector<Change> expected;
};

class FileRenameTest
    : public ChangeBackendTest<std::tuple<FileRenameCase, nolvar::win32::ChangeBackend>> {};

TEST_P(FileRenameTest, GivesTheRecordsOfWindows) {
    const FileRenameCase& c = std::get<FileRenameCase>(GetParam());
    TempDir temp;
    const fs::path root = temp.path() / "w";
    fs::create_directories(root / "sub");
    writeFile(temp.path() / "outside", "MZP");
    writeFile(root / "x", "MZP");
    writeFile(root / "existing", "text");
    WatchedFolder watched(root, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_TRUE(watched.Request());
    fs::rename(root / c.from, root / c.to);
    writeFile(root / "marker", "");
    auto changes = watched.CollectUntil("marker", FILE_ACTION_ADDED);
    std::erase_if(changes, [](const Change& change) { return change.name == "marker"; });
    EXPECT_EQ(changes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Renames, FileRenameTest,
    testing::Combine(
        testing::Values(FileRenameCase{"WithinOneFolder", "x", "y", {{4, "x"}, {5, "y"}}},
                        FileRenameCase{"IntoAnotherFolder", "x", "sub/x", {{4, "x"}, {5, "sub/x"}}},
                        FileRenameCase{
                            "OverAnExistingFile", "x", "existing", {{4, "x"}, {5, "existing"}}},
                        FileRenameCase{"InFromOutside", "../outside", "in", {{1, "in"}}},
                        FileRenameCase{"OutOfTheTree", "x", "../gone", {{2, "x"}}}),
        AllChangeBackends()),
    [](const auto& row) {
        return std::string(std::get<FileRenameCase>(row.param).label) + "_" +
               nolvar::win32::ChangeBackendName(std::get<nolvar::win32::ChangeBackend>(row.param));
    });
