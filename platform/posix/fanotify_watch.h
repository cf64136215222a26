// The change notifications of one folder handle from a fanotify mark on its whole filesystem.
#pragma once

#include <windows.h>

#include "platform/posix/change_desk.h"
#include "platform/posix/change_reader.h"
#include "platform/posix/change_session.h"
#include "platform/posix/directory_watch.h"
#include "platform/posix/fanotify_decoder.h"
#include "platform/posix/folder_handles.h"
#include "platform/posix/unique_fd.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nolvar::win32 {

/// One mark covers every folder of the filesystem at once, so nothing is armed folder by
/// folder: a folder made or moved in is watched from the moment it exists, and a tree of any
/// size is watched as soon as the mark is placed. Events name the folder by file handle and
/// the entry by name; the folder cache drops the events of folders outside the tree.
///
/// The kernel queue is unlimited: the mark sees the whole filesystem, so a bounded queue would
/// overflow on the activity of unrelated folders and cost a listing of the watched tree each
/// time, while the reader drains it as soon as events arrive and the events are charged to
/// this process's memory group. An overflow (or a dead descriptor) is still handled as the
/// inotify session handles it: one empty completion, then every file changed since.
class FanotifyWatch final : public ChangeSession {
  public:
    FanotifyWatch(WatchedRoot root, WatchSettings settings,
                  std::size_t holdLimit = DirectoryWatch::kDefaultHoldLimit);
    ~FanotifyWatch() override;

    /// Opens the fanotify group and marks the watched folder's filesystem: 0, or the errno of
    /// the call that refused (EPERM without the right, EINVAL where the kernel lacks the mode).
    int Open();
    /// Starts the reader on the descriptor Open made.
    DWORD Start() override;
    DWORD Submit(ChangeRequest request) override { return desk_.Submit(std::move(request)); }
    void Stop() override;

  private:
    void Drain();
    void ListJoined(std::vector<DecodedChange>& changes, std::int64_t lossFloor);
    void Recover(std::int64_t since, bool reopen);
    void FollowRoot(std::vector<DecodedChange>& changes);
    void Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor);

    WatchedRoot root_;
    const DWORD filter_;
    const bool subtree_;
    UniqueFd fanotifyFd_; // replaced by the reader thread when it dies
    FolderHandles folders_;
    FanotifyDecoder decoder_;
    std::unique_ptr<char[]> readBuffer_;
    ChangeDesk desk_;
    ChangeReader reader_;

    // The reader thread's own.
    std::int64_t lastEmptied_ = 0;
    std::optional<std::int64_t> awaySince_;
};

/// The reason fanotify cannot serve a folder at path in this process, or "" when it can:
/// for the tests and the benchmark, which skip what the machine cannot do.
std::string FanotifyUnavailableReason(const char* path);

} // namespace nolvar::win32
