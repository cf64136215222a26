// The requests of one folder handle and the changes held for them, with the rules for a loss.
#pragma once

#include <windows.h>

#include "platform/posix/change_queue.h"
#include "platform/posix/change_request.h"
#include "platform/posix/event_decoder.h"
#include "platform/posix/watch_tree.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace nolvar::win32 {

/// Shared between the thread that reads the kernel's events and the threads that make
/// requests; every member takes the lock itself.
///
/// A loss (the caller is told once, with a completion without entries, then gets one entry for
/// every file changed since the loss could have begun), an error completion that lets the
/// watch go on, and an error that ends it are told to the next request; an error completion
/// carries no entries, so it tells of a loss as well. Both backends' sessions keep their
/// requests here.
class ChangeDesk {
  public:
    ChangeDesk(DWORD filter, std::size_t holdLimit) : filter_(filter), holdLimit_(holdLimit) {}

    /// Queues a request and serves it at once when something is held.
    DWORD Submit(ChangeRequest request);
    /// Completes every pending request with ERROR_OPERATION_ABORTED.
    void AbortAll();

    /// Holds changes read in a batch that began at batchFloor; emitted is the reader's count of
    /// file changes so far. False when the held changes passed their limit: the caller must
    /// start over with Relisted.
    bool Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor,
                 std::uint64_t emitted);
    /// Changes were lost since `since`: drops what is held, holds found instead and tells the
    /// next request of the loss, or of error when the listing left part of the tree blind.
    void Relisted(const std::vector<FoundEntry>& found, std::int64_t since,
                  DWORD error = ERROR_SUCCESS);
    /// Tells the next request of error; a final one refuses every later request too.
    void ReportError(DWORD error, bool final);

    /// The moment before which every change has been handed over, or fallback.
    std::int64_t OldestUndelivered(std::int64_t fallback);
    /// How many of the reader's file changes the caller has dealt with.
    std::uint64_t HandedOver();

  private:
    void ServeLocked();
    static void Complete(const ChangeRequest& request, DWORD bytes, DWORD error);

    const DWORD filter_;
    const std::size_t holdLimit_;
    std::mutex mutex_; // guards what follows
    ChangeQueue held_;
    std::deque<ChangeRequest> requests_;
    bool changesLost_ = false;           // the next request completes without entries
    DWORD pendingError_ = ERROR_SUCCESS; // ... or with this error
    DWORD finalError_ = ERROR_SUCCESS;   // later requests are refused with it
    // Every change before this moment has been handed over and its request answered.
    std::optional<std::int64_t> undeliveredSince_;
    std::uint64_t published_ = 0;  // the reader's count of file changes held or handed over
    std::uint64_t handedOver_ = 0; // ... of those the caller has dealt with
};

} // namespace nolvar::win32
