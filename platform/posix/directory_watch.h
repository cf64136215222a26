// The change notifications of one folder handle: its inotify watches, its reader thread,
// the changes it holds and the requests waiting for them.
#pragma once

#include <windows.h>

#include "platform/posix/change_desk.h"
#include "platform/posix/change_reader.h"
#include "platform/posix/change_request.h"
#include "platform/posix/event_decoder.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/watch_tree.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nolvar::win32 {

/// A reader thread drains the kernel queue into the held changes as soon as events arrive (so
/// the kernel queue rarely overflows, even while the caller is busy between requests), and
/// completes the oldest pending request whenever changes are held.
///
/// Nothing is lost without a word. When changes were lost (the kernel queue overflowed, the
/// held changes passed their limit, the tree no longer matched the disk, the descriptor died)
/// the next request completes without entries, as on Windows; then the tree is armed and
/// listed anew, and every file changed since the oldest change not yet handed over gets an
/// entry. When part of the tree cannot be watched, or the watched folder no longer stands at
/// its path, a request completes with an error instead, and the watch goes on.
class DirectoryWatch {
  public:
    /// Past this many bytes the held changes are dropped and the tree is listed anew.
    static constexpr std::size_t kDefaultHoldLimit = 8 * 1024 * 1024;
    /// Listings after a loss reach this far before the oldest change that may be missing:
    /// file times come from a coarse clock, and the system clock may be stepped back a little.
    static constexpr std::int64_t kListingMarginNs = 2'000'000'000;

    DirectoryWatch(WatchedRoot root, WatchSettings settings,
                   std::size_t holdLimit = kDefaultHoldLimit);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    /// Starts the reader, which arms every watch first: every change after a successful
    /// return is reported. Returns ERROR_SUCCESS or the Win32 error that stops the watch.
    DWORD Start();
    /// Queues a request; it completes at once when changes are held already. Returns the
    /// error that ended the watch for good, or ERROR_SUCCESS.
    DWORD Submit(ChangeRequest request);
    /// Stops and joins the reader, then completes the pending requests with
    /// ERROR_OPERATION_ABORTED. Nothing writes into a request's buffer after it returns.
    void Stop();

  private:
    UniqueFd NewDescriptor();
    void Drain();
    void Recover(std::int64_t since);
    void FollowRoot(std::vector<DecodedChange>& changes);
    std::int64_t OldestUndelivered();
    std::int64_t RescanFloor(std::int64_t lossFloor) const;
    void Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor);
    void ReportError(DWORD error, bool final);

    WatchedRoot root_;
    UniqueFd inotifyFd_; // replaced by the reader thread when it recovers from a loss
    WatchTree tree_;
    EventDecoder decoder_;
    std::unique_ptr<char[]> readBuffer_;
    ChangeDesk desk_; // the requests and the changes held for them
    ChangeReader reader_;

    // The reader thread's own.
    std::int64_t lastEmptied_ = 0;          // when the latest read that emptied the queue began
    std::optional<std::int64_t> awaySince_; // the watched folder left its path
};

} // namespace nolvar::win32
