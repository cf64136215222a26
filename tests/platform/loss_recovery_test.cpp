// What the change layer does when changes are lost or part of the tree cannot be watched:
// faults that a test cannot cause for real (an overflow at a chosen moment, a descriptor that
// dies, a re-arm that gets no descriptor, the watch limit reached on one folder) come through
// the layer's seams for each backend. A loss gives one empty completion, then every file changed
// since the last change handed over; a blind spot gives an error completion and the watch goes on.
#include "platform/posix/fanotify/fanotify_calls.h"
#include "platform/posix/inotify/inotify_calls.h"
#include "tests/platform/change_backends.h"
#include "tests/support/temp_dir.h"
#include "tests/platform/watched_folder.h"

#include <gtest/gtest.h>

#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace nolvar::win32;
namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

constexpr DWORD kWindowFilter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;

// The faults to cause, armed by a test and taken by the reader thread once each.
std::atomic<bool> gOverflowNextRead{false};
std::atomic<bool> gFailNextRead{false};
std::atomic<int> gInitsBeforeFailure{-1}; // -1: never fail
const char* gFullFolderName = nullptr;    // set before the watch starts

ssize_t FaultyRead(int fd, void* buffer, std::size_t size) {
    if (gOverflowNextRead.exchange(false)) {
        // The queue's own events stay unread; the rebuild closes the descriptor with them.
        inotify_event overflow{-1, IN_Q_OVERFLOW, 0, 0};
        std::memcpy(buffer, &overflow, sizeof overflow);
        return sizeof overflow;
    }
    if (gFailNextRead.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return SystemInotifyCalls().read(fd, buffer, size);
}

ssize_t FaultyFanotifyRead(int fd, void* buffer, std::size_t size) {
    if (gOverflowNextRead.exchange(false)) {
        fanotify_event_metadata overflow{};
        overflow.event_len = sizeof overflow;
        overflow.vers = FANOTIFY_METADATA_VERSION;
        overflow.metadata_len = sizeof overflow;
        overflow.mask = FAN_Q_OVERFLOW;
        overflow.fd = FAN_NOFD;
        std::memcpy(buffer, &overflow, sizeof overflow);
        return sizeof overflow;
    }
    if (gFailNextRead.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return SystemFanotifyCalls().read(fd, buffer, size);
}

// Whether the next descriptor may be had.
bool GrantDescriptor() {
    const int left = gInitsBeforeFailure.load();
    if (left == 0) {
        errno = EMFILE;
        return false;
    }
    if (left > 0)
        gInitsBeforeFailure.store(left - 1);
    return true;
}

int FaultyInit(int flags) {
    return GrantDescriptor() ? SystemInotifyCalls().init(flags) : -1;
}

int FaultyFanotifyInit(unsigned flags, unsigned eventFlags) {
    return GrantDescriptor() ? SystemFanotifyCalls().init(flags, eventFlags) : -1;
}

int FaultyAddWatch(int fd, const char* path, std::uint32_t mask) {
    // The layer names a folder it holds open by "." or by its /proc link.
    char target[PATH_MAX];
    if (gFullFolderName && ::realpath(path, target)) {
        const std::string folder(target);
        if (folder.ends_with(std::string("/") + gFullFolderName)) {
            errno = ENOSPC;
            return -1;
        }
    }
    return SystemInotifyCalls().addWatch(fd, path, mask);
}

class LossTest : public ChangeBackendTest<> {
  protected:
    void SetUp() override {
        ChangeBackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Inotify() = {&FaultyInit, &FaultyRead, &FaultyAddWatch};
        Fanotify() = {&FaultyFanotifyInit, SystemFanotifyCalls().mark, &FaultyFanotifyRead};
        fs::create_directories(root());
    }
    // The watch is gone (its reader joined) before the real calls come back.
    void TearDown() override {
        watched_.reset();
        Inotify() = SystemInotifyCalls();
        Fanotify() = SystemFanotifyCalls();
        ChangeBackendTest::TearDown();
        gOverflowNextRead = false;
        gFailNextRead = false;
        gInitsBeforeFailure = -1;
        gFullFolderName = nullptr;
    }

    fs::path root() const { return temp_.path() / "w"; }

    void Watch() {
        watched_ = std::make_unique<WatchedFolder>(root(), kWindowFilter);
        ASSERT_TRUE(watched_->Request());
    }

    /// Completions until one holds name (or the deadline passes), in order.
    std::vector<Completion> CollectUntil(const std::string& name) {
        std::vector<Completion> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            auto completion = watched_->Wait(std::chrono::milliseconds(500));
            if (!completion)
                continue;
            all.push_back(*completion);
            const bool found = Contains(completion->changes, FILE_ACTION_MODIFIED, name) ||
                               Contains(completion->changes, FILE_ACTION_ADDED, name);
            if (!watched_->Request() || found)
                break;
        }
        return all;
    }

    static bool Reported(const std::vector<Completion>& completions, const std::string& name) {
        return std::any_of(completions.begin(), completions.end(),
                           [&](const Completion& c) { return CountNamed(c.changes, name) > 0; });
    }

    TempDir temp_;
    std::unique_ptr<WatchedFolder> watched_;
};

INSTANTIATE_TEST_SUITE_P(Backends, LossTest, AllChangeBackends(), ChangeBackendRowName);

// Changes whose events are lost are found again: the empty completion comes first, then
// every file changed since, and the watch carries on with a new descriptor.
TEST_P(LossTest, AfterAnOverflowWhatChangedMeanwhileIsReported) {
    fs::create_directories(root() / "old");
    Watch();
    writeFile(root() / "before.exe", "MZP");
    ASSERT_TRUE(Reported(CollectUntil("before.exe"), "before.exe"));

    gOverflowNextRead = true;
    fs::create_directories(root() / "new" / "deep");
    writeFile(root() / "new" / "deep" / "x.exe", "MZP");
    writeFile(root() / "old" / "y.exe", "MZP");
    const auto completions = CollectUntil("old/y.exe");
    // Changes read before the loss may still come first; then the loss is told, with no
    // entries, and only then what changed meanwhile.
    const auto loss = std::find_if(completions.begin(), completions.end(),
                                   [](const Completion& c) { return c.ok && c.bytes == 0; });
    ASSERT_NE(loss, completions.end()) << "the loss was never told";
    std::vector<Completion> after(loss, completions.end());
    // The listing after the loss is not one moment: it may reach old/ after y.exe was written
    // and new/deep/ before x.exe was, and then x.exe comes with its own events, a little later.
    if (!Reported(after, "new/deep/x.exe")) {
        const auto more = CollectUntil("new/deep/x.exe");
        after.insert(after.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(Reported(after, "new/deep/x.exe"));
    EXPECT_TRUE(Reported(after, "old/y.exe"));

    // Folders made during the loss are watched too.
    writeFile(root() / "new" / "deep" / "after.exe", "MZP");
    EXPECT_TRUE(Reported(CollectUntil("new/deep/after.exe"), "new/deep/after.exe"));
}

TEST_P(LossTest, ADeadDescriptorIsReplaced) {
    Watch();
    gFailNextRead = true;
    writeFile(root() / "during.exe", "MZP");
    const auto completions = CollectUntil("during.exe");
    const auto loss = std::find_if(completions.begin(), completions.end(),
                                   [](const Completion& c) { return c.ok && c.bytes == 0; });
    ASSERT_NE(loss, completions.end()) << "the loss was never told";
    EXPECT_TRUE(Reported(std::vector<Completion>(loss, completions.end()), "during.exe"));
    writeFile(root() / "after.exe", "MZP");
    EXPECT_TRUE(Reported(CollectUntil("after.exe"), "after.exe"));
}

// With no descriptor to be had, the watch is blind for good: that is said with the system's
// error, and later requests are refused with it rather than waiting forever in silence.
TEST_P(LossTest, ARearmWithoutADescriptorIsAnError) {
    gInitsBeforeFailure = 1; // the first descriptor is granted, the rebuild's is not
    Watch();
    gFailNextRead = true;
    writeFile(root() / "x.exe", "MZP");
    auto completion = watched_->Wait(std::chrono::seconds(5));
    ASSERT_TRUE(completion);
    EXPECT_FALSE(completion->ok);
    EXPECT_EQ(completion->error, ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_FALSE(watched_->Request());
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_OPEN_FILES);
}

// A folder that appears once the watch limit is reached cannot be watched: the request says
// so with the limit's error, and the rest of the tree is still watched.
TEST_P(LossTest, TheWatchLimitOnALaterFolderIsSaidAndTheRestGoesOn) {
    if (Backend() == ChangeBackend::Fanotify)
        GTEST_SKIP() << "one mark covers every folder: there is no limit of watches to reach";
    gFullFolderName = "full";
    Watch();
    fs::create_directories(root() / "full");
    std::vector<Completion> completions;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline &&
           std::none_of(completions.begin(), completions.end(),
                        [](const Completion& c) { return !c.ok; })) {
        if (auto c = watched_->Wait(std::chrono::milliseconds(500))) {
            completions.push_back(*c);
            ASSERT_TRUE(watched_->Request());
        }
    }
    ASSERT_FALSE(completions.empty());
    EXPECT_EQ(completions.back().error, ERROR_NOT_ENOUGH_QUOTA);
    writeFile(root() / "elsewhere.exe", "MZP");
    EXPECT_TRUE(Reported(CollectUntil("elsewhere.exe"), "elsewhere.exe"));
}

// The caller builds paths from the folder's path, so while the folder stands elsewhere
// nothing is reported under the old path; once it is back, what changed meanwhile comes.
TEST_P(LossTest, AWatchedFolderMovedAwayIsSaidAndWhatChangedMeanwhileComesWhenItIsBack) {
    fs::create_directories(root() / "sub");
    Watch();
    const fs::path away = temp_.path() / "away";
    fs::rename(root(), away);
    auto said = watched_->Wait(std::chrono::seconds(5));
    ASSERT_TRUE(said);
    EXPECT_EQ(said->error, ERROR_FILE_INVALID);
    ASSERT_TRUE(watched_->Request());

    writeFile(away / "sub" / "meanwhile.exe", "MZP");
    fs::rename(away, root());
    const auto completions = CollectUntil("sub/meanwhile.exe");
    EXPECT_TRUE(Reported(completions, "sub/meanwhile.exe"));
    for (const Completion& c : completions)
        EXPECT_TRUE(c.ok) << "error " << c.error;
}

} // namespace
