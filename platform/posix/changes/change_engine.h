// The session loop both kernel sources share: read, hold, publish, recover after a loss,
// follow the watched folder, list what a loss hid.
#pragma once

#include <windows.h>

#include "platform/posix/changes/blind_spot_log.h"
#include "platform/posix/changes/blind_tree_scanner.h"
#include "platform/posix/changes/change_desk.h"
#include "platform/posix/changes/change_reader.h"
#include "platform/posix/changes/change_request.h"
#include "platform/posix/changes/event_source.h"
#include "platform/posix/changes/folder_listing.h"
#include "platform/posix/changes/root_guard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nolvar::win32 {

/// A reader thread drains the kernel queue into the held changes as soon as events arrive (so
/// the kernel queue rarely overflows, even while the caller is busy between requests), and
/// completes the oldest pending request whenever changes are held.
///
/// Nothing is lost without a word. When changes were lost (the kernel queue overflowed, the
/// held changes passed their limit, the source lost track of the tree, the descriptor died)
/// the next request completes without entries, as on Windows; then every file changed since
/// the oldest change not yet handed over is listed. When part of the tree cannot be watched, or
/// the watched folder no longer stands at its path, a request completes with an error instead,
/// and the watch goes on; an error that ends the watch refuses every later request. A folder of
/// the tree that cannot be read, or holds another filesystem, is told once, by name, while it
/// stays so.
class ChangeEngine {
  public:
    /// root and source belong to the session that owns the engine and outlive it.
    ChangeEngine(const WatchedRoot& root, WatchSettings settings, EventSource& source,
                 std::size_t holdLimit = ChangeDesk::kDefaultHoldLimit);
    ~ChangeEngine();
    ChangeEngine(const ChangeEngine&) = delete;
    ChangeEngine& operator=(const ChangeEngine&) = delete;

    /// Takes the source's descriptor and starts the reader, which arms the tree first: every
    /// change after a successful return is reported. Returns ERROR_SUCCESS or the Win32 error
    /// that stops the watch. beforeArming runs first on the reader thread (optional).
    DWORD Start(std::function<void()> beforeArming = {});
    /// Queues a request; it completes at once when changes are held already. Returns the
    /// error that ended the watch for good, or ERROR_SUCCESS.
    DWORD Submit(ChangeRequest request) { return desk_.Submit(std::move(request)); }
    /// Stops and joins the reader, then completes the pending requests with
    /// ERROR_OPERATION_ABORTED. Nothing writes into a request's buffer after it returns.
    void Stop();

  private:
    void Drain();
    void Recover(std::int64_t since, bool descriptorDied);
    void FollowRoot(std::vector<DecodedChange>& changes);
    void Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor);
    void Woken();
    void FeedListing();
    void FeedScanner(bool mayList);
    std::int64_t RescanFloor(std::int64_t lossFloor) const;
    // rebuilt: news holds every blind folder of a tree armed anew.
    void TellBlind(BlindFolderNews news, bool rebuilt);
    // The source's blind folders after arming, with the filesystems mounted inside the tree.
    BlindFolderNews ArmedBlindFolders();
    void NoteMountsInside(BlindFolderNews& news);

    const WatchedRoot& root_;
    const WatchSettings settings_;
    EventSource& source_;
    std::unique_ptr<char[]> readBuffer_;
    RootGuard guard_;
    ChangeReader reader_; // before desk_: the desk wakes it
    ChangeDesk desk_;     // the requests and the changes held for them

    // The reader thread's own.
    std::int64_t lastEmptied_ = 0;          // when the latest read that emptied the queue began
    std::optional<std::int64_t> awaySince_; // the watched folder left its path
    std::optional<TreeListing> listing_;    // the listing that ends a loss, while it runs
    std::int64_t listingBegan_ = 0;         // ... and when it began
    // When the latest listing that ran to its end began: every file changed before then, less
    // the clock's grain, was handed over by it.
    std::optional<std::int64_t> listedBefore_;
    // Scans the tree where its filesystem misses changes made elsewhere; null elsewhere.
    std::unique_ptr<BlindTreeScanner> scanner_;
    BlindSpotLog blindSpots_; // the blind folders told of
    UniqueFd mountTable_;     // /proc/self/mountinfo, for the filesystems mounted inside
    // The mount points inside of the kernel's filesystems that hold no files (proc, sysfs...):
    // arming meets them as other filesystems, and they are not worth a word.
    std::vector<std::string> quietMounts_;
};

} // namespace nolvar::win32
