// A real folder tree watched through the change layer's decoder of one backend, with the
// events read only when a test says so: tree scripts run first, then the queue is read, so the
// decoder meets the events in the worst order, the same every run.
#pragma once

#include "platform/posix/inotify/event_decoder.h"
#include "platform/posix/fanotify/fanotify_decoder.h"
#include "platform/posix/fanotify/folder_handles.h"
#include "platform/posix/changes/folder_listing.h"
#include "platform/posix/changes/notify_tables.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/inotify/watch_tree.h"
#include "tests/platform/change_backends.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tree_testing {

using namespace nolvar::win32;
namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

// What the window asks for: last-write changes and file names.
inline constexpr DWORD kWindowFilter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;
inline constexpr char kExecutable[] = "MZP";

inline std::int64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class TreeFixture {
  public:
    explicit TreeFixture(ChangeBackend backend = ChangeBackend::Inotify) : backend_(backend) {
        fs::create_directories(root());
        fs::create_directories(outside());
    }

    fs::path root() const { return temp_.path() / "w"; }
    fs::path outside() const { return temp_.path() / "out"; }

    void Arm() {
        rootFd_.reset(::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(::fstat(rootFd_.get(), &st), 0);
        device_ = st.st_dev;
        // As the reader does: a folder that joins the tree reports what changed since the
        // watch began, less the margin.
        rule_ = {NowNs() - 2'000'000'000};
        if (backend_ == ChangeBackend::Fanotify) {
            eventFd_.reset(::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME_TARGET |
                                               FAN_NONBLOCK | FAN_CLOEXEC,
                                           O_RDONLY | O_CLOEXEC));
            ASSERT_TRUE(eventFd_);
            ASSERT_EQ(::fanotify_mark(eventFd_.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM,
                                      FanotifyMaskForFilter(kWindowFilter, true), rootFd_.get(),
                                      nullptr),
                      0);
            char target[PATH_MAX] = {};
            const std::string self = "/proc/self/fd/" + std::to_string(rootFd_.get());
            ASSERT_GT(::readlink(self.c_str(), target, sizeof target - 1), 0);
            folders_ = std::make_unique<FolderHandles>(rootFd_.get(), target);
            fanotifyDecoder_ = std::make_unique<FanotifyDecoder>(*folders_, kWindowFilter, true);
            return;
        }
        eventFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        tree_ = std::make_unique<WatchTree>(rootFd_.get(), st.st_dev,
                                            InotifyMaskForFilter(kWindowFilter, true), true);
        ASSERT_EQ(tree_->ArmAll(eventFd_.get()), 0);
        decoder_ = std::make_unique<EventDecoder>(*tree_, kWindowFilter);
        decoder_->SetListingRule(rule_);
    }

    /// Reads the queue empty, as the reader does, and keeps every name that is to be tested.
    void Drain() {
        std::vector<char> buffer(64 * 1024);
        std::vector<DecodedChange> out;
        for (;;) {
            const ssize_t n = ::read(eventFd_.get(), buffer.data(), buffer.size());
            if (n <= 0)
                break;
            if (fanotifyDecoder_) {
                fanotifyDecoder_->Decode(buffer.data(), static_cast<std::size_t>(n), out);
                fanotifyDecoder_->ListJoinedFolders(rootFd_.get(), device_, rule_, out);
            } else {
                decoder_->Decode(buffer.data(), static_cast<std::size_t>(n), out);
            }
        }
        if (decoder_)
            decoder_->QueueDrained(out);
        for (const DecodedChange& change : out) {
            const std::string name(change.name.begin(), change.name.end());
            if (change.action != FILE_ACTION_RENAMED_OLD_NAME &&
                change.action != FILE_ACTION_REMOVED)
                tested_.insert(name);
        }
        const bool lost = decoder_ ? decoder_->NeedsRescan() : fanotifyDecoder_->NeedsRescan();
        if (lost && mayStartOver_)
            StartOver();
        else
            ASSERT_FALSE(lost) << "the tree lost track of the disk";
    }

    /// Lets a tree that lost track of the disk start over as the reader does (a new watch of
    /// everything, and every file changed since the watch began listed), instead of failing.
    void AllowStartingOver() { mayStartOver_ = true; }

    /// How many folder handles the fanotify decoder resolved with system calls so far.
    std::uint64_t Resolutions() const { return folders_ ? folders_->Resolutions() : 0; }

    /// The names the window would have tested so far.
    const std::set<std::string>& Tested() const { return tested_; }

    /// Writes a probe into every folder of the tree, as it is on disk now, and checks that
    /// each is reported under its current path.
    void ExpectEveryFolderWatched() {
        for (const std::string& folder : FoldersNotWatched())
            ADD_FAILURE() << "not watched: '" << folder << "'";
        for (const std::string& name : tested_)
            EXPECT_TRUE(fs::exists(root() / name)) << "reported under a wrong path: " << name;
    }

    /// The folders of the tree, as it is on disk now, whose probe is not reported under its
    /// current path.
    std::vector<std::string> FoldersNotWatched() {
        std::vector<std::string> folders{""};
        for (const auto& entry : fs::recursive_directory_iterator(root()))
            if (entry.is_directory() && !entry.is_symlink())
                folders.push_back(fs::relative(entry.path(), root()).string());
        tested_.clear();
        for (const std::string& folder : folders)
            writeFile(root() / folder / "probe.exe", kExecutable);
        Drain();
        std::vector<std::string> blind;
        for (const std::string& folder : folders)
            if (!tested_.count(folder.empty() ? "probe.exe" : folder + "/probe.exe"))
                blind.push_back(folder);
        return blind;
    }

  private:
    void StartOver() {
        std::vector<FoundEntry> found;
        if (decoder_) {
            decoder_->Reset();
            eventFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            ASSERT_EQ(tree_->ArmAll(eventFd_.get(), &found, rule_), 0);
        } else {
            fanotifyDecoder_->Reset();
            ASSERT_EQ(ListChanged(rootFd_.get(), device_, "", rule_, true, found), 0);
        }
        for (const FoundEntry& entry : found)
            tested_.insert(entry.relativePath);
    }

    ChangeBackend backend_;
    TempDir temp_;
    UniqueFd rootFd_;
    dev_t device_ = 0;
    ListingRule rule_;
    UniqueFd eventFd_; // the inotify or fanotify descriptor
    std::unique_ptr<WatchTree> tree_;
    std::unique_ptr<EventDecoder> decoder_;
    std::unique_ptr<FolderHandles> folders_;
    std::unique_ptr<FanotifyDecoder> fanotifyDecoder_;
    std::set<std::string> tested_;
    bool mayStartOver_ = false;
};

inline void Exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
        << a << " <-> " << b;
}

} // namespace tree_testing
