// The change notifications of one folder handle from a fanotify mark on its whole filesystem.
#pragma once

#include <windows.h>

#include "platform/posix/changes/change_engine.h"
#include "platform/posix/changes/change_session.h"
#include "platform/posix/changes/event_source.h"
#include "platform/posix/fanotify/fanotify_decoder.h"
#include "platform/posix/fanotify/folder_handles.h"
#include "platform/posix/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nolvar::win32 {

/// One mark covers every folder of the filesystem at once, so nothing is armed folder by
/// folder: a folder made or moved in is watched from the moment it exists, and a tree of any
/// size is watched as soon as the mark is placed. Events name the folder by file handle and
/// the entry by name; the folder cache drops the events of folders outside the tree.
///
/// The kernel's queue keeps its bound (16,384 events by default, a few megabytes of kernel
/// memory): the reader drains it as soon as events arrive, so it overflows only when the
/// process cannot read (stopped, or starved of the processor), and an overflow is a loss like
/// any other: one empty completion, then every file changed since is listed.
class FanotifyWatch final : public ChangeSession, private EventSource {
  public:
    FanotifyWatch(WatchedRoot root, WatchSettings settings,
                  std::size_t holdLimit = ChangeDesk::kDefaultHoldLimit);
    ~FanotifyWatch() override;

    /// Opens the fanotify group and marks the watched folder's filesystem: 0, or the errno of
    /// the call that refused (EPERM without the right, EINVAL where the kernel lacks the mode).
    int Open();
    /// Starts the reader on the descriptor Open made.
    DWORD Start() override { return engine_.Start(); }
    DWORD Submit(ChangeRequest request) override { return engine_.Submit(std::move(request)); }
    void Stop() override { engine_.Stop(); }

  private:
    int Renew(bool descriptorDied) override;
    int Arm() override { return 0; } // the mark is in place already
    int Descriptor() const override { return fanotifyFd_ ? fanotifyFd_.get() : -1; }
    ssize_t Read(char* buffer, std::size_t size) override;
    std::size_t LargestEvent() const override;
    void Decode(const char* data, std::size_t size, ListingRule joined,
                std::vector<DecodedChange>& out) override;
    void QueueDrained(ListingRule /*joined*/, std::vector<DecodedChange>& /*out*/) override {}
    bool NeedsRescan() const override { return decoder_.NeedsRescan(); }
    std::optional<std::int64_t> DoubtSince() const override { return std::nullopt; }
    DWORD TakeWarning() override { return ERROR_SUCCESS; }
    // The marks cover the whole filesystem, readable or not: only a listing meets a folder it
    // cannot read, and tells of it itself.
    BlindFolderNews TakeBlindFolders() override { return {}; }
    std::uint64_t Emitted() const override { return decoder_.Emitted(); }
    void ForgetHandedOver(std::uint64_t handedOver) override;
    void RootReturned() override;

    WatchedRoot root_;
    const DWORD filter_;
    const bool subtree_;
    UniqueFd fanotifyFd_; // replaced by the reader thread when it dies
    FolderHandles folders_;
    FanotifyDecoder decoder_;
    ChangeEngine engine_; // last: its reader stops before the rest goes
};

/// The reason fanotify cannot serve a folder at path in this process, or "" when it can:
/// for the tests and the benchmark, which skip what the machine cannot do.
std::string FanotifyUnavailableReason(const char* path);

} // namespace nolvar::win32
