// A folder inside the watched tree that the watcher may not read, as an ordinary user meets
// another user's private folder: nothing in it can be seen, so it is named to the caller once,
// and watched as soon as its rights let it be read.
#include <windows.h>

#include "platform/posix/changes/change_backend.h"
#include "platform/posix/inotify/inotify_watch.h"
#include "platform/posix/win32/completion_port.h"
#include "tests/platform/watched_folder.h"
#include "tests/support/numbered.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rights.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nolvar::win32::ChangeBackend;
using nolvar::win32::ForceChangeBackend;
using testing_support::Numbered;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

constexpr DWORD kFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
// Nobody's: a user the test process is not.
constexpr uid_t kSomeoneElse = 65534;

// A private folder of someone else's: mode 0700, owned by another user.
void MakePrivate(const fs::path& folder) {
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kSomeoneElse, kSomeoneElse), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

// The watch runs as an ordinary user would: its reader thread, started by the first request,
// inherits rights that honour permission bits. inotify serves such a user.
class UnreadableFolder : public testing::Test {
  protected:
    void SetUp() override { ForceChangeBackend(ChangeBackend::Inotify); }
    void TearDown() override { ForceChangeBackend(std::nullopt); }

    void WatchAsOrdinaryUser(const fs::path& root) {
        bool dropped = false;
        std::thread([&] {
            dropped = testing_support::HonourPermissionsOnThisThread();
            if (dropped) {
                watched_.emplace(root.string(), kFilter);
                watched_->Request();
            }
        }).join();
        if (!dropped)
            GTEST_SKIP() << "the rights to ignore permission bits cannot be dropped here";
    }

    // Waits for the completion that names unreadable folders; the changes that come first are
    // kept in before.
    std::optional<Completion> AwaitBlindCompletion(std::vector<Change>* before = nullptr) {
        for (int i = 0; i < 20; ++i) {
            std::optional<Completion> c = watched_->Wait();
            if (!c)
                return std::nullopt;
            if (!c->ok && c->bytes > 0)
                return c;
            if (before)
                before->insert(before->end(), c->changes.begin(), c->changes.end());
            watched_->Request();
        }
        return std::nullopt;
    }

    std::optional<WatchedFolder> watched_;
};

TEST_F(UnreadableFolder, IsNamedOnceAndWatchedWhenItMayBeRead) {
    TempDir temp;
    fs::create_directories(temp.path() / "open");
    MakePrivate(temp.path() / "theirs");
    fs::create_directories(temp.path() / "theirs" / "inner");
    WatchAsOrdinaryUser(temp.path());
    if (IsSkipped())
        return;

    const auto blind = AwaitBlindCompletion();
    ASSERT_TRUE(blind) << "no completion named the unreadable folder";
    EXPECT_EQ(blind->error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(blind->changes, (std::vector<Change>{{FILE_ACTION_ADDED, "theirs"}}));

    // Written while the watch could not see it, then the owner opens the folder up: the file
    // is reported once the folder is watched, and so is what comes after, deeper down.
    writeFile(temp.path() / "theirs" / "early.exe", "MZP");
    ASSERT_EQ(::chmod((temp.path() / "theirs").c_str(), 0755), 0);
    auto changes = watched_->CollectUntil("theirs/early.exe");
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(),
                            [](const Change& c) { return c.name == "theirs/early.exe"; }));
    writeFile(temp.path() / "theirs" / "inner" / "late.exe", "MZP");
    const auto later = watched_->CollectUntil("theirs/inner/late.exe", FILE_ACTION_MODIFIED);
    EXPECT_TRUE(Contains(later, FILE_ACTION_MODIFIED, "theirs/inner/late.exe"));
    changes.insert(changes.end(), later.begin(), later.end());
    // Told once: nothing named it again.
    EXPECT_EQ(CountNamed(changes, "theirs"), 0);
}

// A folder the watch may list but not pass through (mode 0744 of another user): the folders
// in it cannot be opened, so they are named; once the right to pass is given, they are
// watched.
TEST_F(UnreadableFolder, BehindAFolderItMayNotPassIsNamedThenWatched) {
    TempDir temp;
    fs::create_directories(temp.path() / "gate" / "inner");
    ASSERT_EQ(::chown((temp.path() / "gate").c_str(), kSomeoneElse, kSomeoneElse), 0);
    ASSERT_EQ(::chmod((temp.path() / "gate").c_str(), 0744), 0);
    WatchAsOrdinaryUser(temp.path());
    if (IsSkipped())
        return;

    const auto blind = AwaitBlindCompletion();
    ASSERT_TRUE(blind) << "no completion named the folder behind the gate";
    EXPECT_EQ(blind->changes, (std::vector<Change>{{FILE_ACTION_ADDED, "gate/inner"}}));

    ASSERT_EQ(::chmod((temp.path() / "gate").c_str(), 0755), 0);
    watched_->Request();
    // The gate's own attribute change arms what is behind it; a write there then shows.
    std::vector<Change> changes;
    for (int i = 0; i < 50 && !Contains(changes, FILE_ACTION_MODIFIED, "gate/inner/x.exe"); ++i) {
        writeFile(temp.path() / "gate" / "inner" / "x.exe", "MZP");
        const auto more = watched_->CollectUntil("gate/inner/x.exe", FILE_ACTION_MODIFIED,
                                                 std::chrono::milliseconds(100));
        changes.insert(changes.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(Contains(changes, FILE_ACTION_MODIFIED, "gate/inner/x.exe"));
}

// A private folder that arrives later, moved in from elsewhere (a folder made in place is
// watched before its owner can close it), is named as well, and only its name: the folders
// that can be read beside it go on being watched.
TEST_F(UnreadableFolder, MovedInIsNamedAndTheRestStaysWatched) {
    TempDir temp;
    fs::create_directories(temp.path() / "w");
    MakePrivate(temp.path() / "sealed");
    WatchAsOrdinaryUser(temp.path() / "w");
    if (IsSkipped())
        return;

    fs::rename(temp.path() / "sealed", temp.path() / "w" / "sealed");
    std::vector<Change> before;
    const auto blind = AwaitBlindCompletion(&before);
    ASSERT_TRUE(blind) << "no completion named the folder moved in";
    EXPECT_EQ(blind->error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(blind->changes, (std::vector<Change>{{FILE_ACTION_ADDED, "sealed"}}));

    watched_->Request();
    writeFile(temp.path() / "w" / "beside.exe", "MZP");
    EXPECT_TRUE(Contains(watched_->CollectUntil("beside.exe", FILE_ACTION_MODIFIED),
                         FILE_ACTION_MODIFIED, "beside.exe"));
}

// A tree that holds more unreadable folders than the layer keeps names for: the names stop at
// a bound and one record without a name says there are more; memory stays bounded.
TEST(UnreadableFolders, PastTheBoundAreCountedNotNamed) {
    using namespace nolvar::win32;
    TempDir temp;
    constexpr int kFolders = 200;
    for (int i = 0; i < kFolders; ++i)
        MakePrivate(temp.path() / Numbered("sealed-", 1000 + i));

    // A hold limit of 8 KiB keeps 1 KiB of names: some 30 of these.
    std::unique_ptr<InotifyWatch> watch;
    bool dropped = false;
    std::thread([&] {
        dropped = testing_support::HonourPermissionsOnThisThread();
        if (!dropped)
            return;
        UniqueFd fd(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        watch = std::make_unique<InotifyWatch>(
            WatchedRoot{std::move(fd), st.st_dev, st.st_ino, temp.path()},
            WatchSettings{kFilter, true}, 8 * 1024);
        ASSERT_EQ(watch->Start(), ERROR_SUCCESS);
    }).join();
    if (!dropped)
        GTEST_SKIP() << "the rights to ignore permission bits cannot be dropped here";
    ASSERT_TRUE(watch);

    auto port = std::make_shared<CompletionPort>();
    alignas(DWORD) unsigned char buffer[4097];
    OVERLAPPED ov{};
    std::set<std::string> named;
    int unnamed = 0;
    for (int round = 0; round < 100 && unnamed == 0; ++round) {
        watch->Submit({buffer, sizeof buffer, &ov, port, 1});
        CompletionPacket packet;
        ASSERT_EQ(port->Wait(5000, packet), CompletionPort::WaitResult::Packet);
        ASSERT_EQ(packet.error, ERROR_ACCESS_DENIED);
        for (const Change& c : ParseRecords(buffer, packet.bytes, sizeof buffer)) {
            if (c.name.empty())
                ++unnamed;
            else
                named.insert(c.name);
        }
    }
    EXPECT_EQ(unnamed, 1);
    EXPECT_GT(named.size(), 10u);
    EXPECT_LT(named.size(), static_cast<std::size_t>(kFolders));
    for (const std::string& name : named)
        EXPECT_TRUE(name.starts_with("sealed-")) << name;
    watch->Stop();
}

} // namespace
