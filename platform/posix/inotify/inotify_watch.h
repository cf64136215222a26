// The change notifications of one folder handle from inotify: one watch per folder of the tree.
#pragma once

#include <windows.h>

#include "platform/posix/changes/change_engine.h"
#include "platform/posix/changes/change_session.h"
#include "platform/posix/changes/event_source.h"
#include "platform/posix/inotify/event_decoder.h"
#include "platform/posix/inotify/watch_tree.h"
#include "platform/posix/unique_fd.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nolvar::win32 {

/// Arms the tree folder by folder, each folder through the descriptor that lists it, and follows
/// every folder made, moved, exchanged or deleted; the engine does the rest.
class InotifyWatch final : public ChangeSession, private EventSource {
  public:
    InotifyWatch(WatchedRoot root, WatchSettings settings,
                 std::size_t holdLimit = ChangeDesk::kDefaultHoldLimit);
    ~InotifyWatch() override;

    DWORD Start() override;
    DWORD Submit(ChangeRequest request) override { return engine_.Submit(std::move(request)); }
    void Stop() override { engine_.Stop(); }

  private:
    int Renew(bool descriptorDied) override;
    int Arm() override;
    int Descriptor() const override { return inotifyFd_ ? inotifyFd_.get() : -1; }
    ssize_t Read(char* buffer, std::size_t size) override;
    std::size_t LargestEvent() const override;
    void Decode(const char* data, std::size_t size, ListingRule joined,
                std::vector<DecodedChange>& out) override;
    void QueueDrained(ListingRule joined, std::vector<DecodedChange>& out) override;
    bool NeedsRescan() const override { return decoder_.NeedsRescan(); }
    std::optional<std::int64_t> DoubtSince() const override;
    DWORD TakeWarning() override;
    BlindFolderNews TakeBlindFolders() override { return tree_.TakeBlindFolders(); }
    std::uint64_t Emitted() const override { return decoder_.Emitted(); }
    void ForgetHandedOver(std::uint64_t handedOver) override;
    void RootReturned() override {}

    WatchedRoot root_;
    UniqueFd inotifyFd_; // replaced by the reader thread when it starts over
    WatchTree tree_;
    EventDecoder decoder_;
    ChangeEngine engine_; // last: its reader stops before the rest goes
};

} // namespace nolvar::win32
