// The requests of one folder handle and the changes held for them, with the rules for a loss.
#pragma once

#include <windows.h>

#include "platform/posix/changes/blind_folder.h"
#include "platform/posix/changes/change_queue.h"
#include "platform/posix/changes/change_request.h"
#include "platform/posix/changes/decoded_change.h"
#include "platform/posix/changes/listing_rule.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace nolvar::win32 {

/// Shared between the thread that reads the kernel's events and the threads that make
/// requests; every member takes the lock itself.
///
/// Memory stays bounded whatever the caller does. Changes read from the kernel are held up to
/// a limit; past it they collapse into one loss, marked with the moment of the oldest change
/// not handed over, and what is read while the loss stands is dropped (the reader goes on
/// reading, so the kernel's queue never fills). The next request is told of the loss with a
/// completion without entries, as Windows tells of an overflow. Once the caller asks again,
/// one listing from that moment hands over every file changed since, piece by piece as the
/// caller takes them, and the moment moves on. A loss while a listing runs waits for it to end
/// and is listed after it, so no listing repeats the same changes.
///
/// An error completion that lets the watch go on, and an error that ends it, are told to the
/// next request; an error completion carries no entries, so it tells of a loss as well.
///
/// Blind folders (that cannot be read, or on another filesystem) are told by name, in a
/// completion of their own: its error is the reason (ERROR_ACCESS_DENIED, say) and its records,
/// of action FILE_ACTION_ADDED, name the folders. Windows never completes a request so; a
/// caller that knows this layer reads the records, any other sees an error. At most an eighth
/// of the hold limit of names waits; past it one record with an empty name says that more
/// folders are blind.
class ChangeDesk {
  public:
    /// Past this many bytes of records the held changes collapse into a loss.
    static constexpr std::size_t kDefaultHoldLimit = 8 * 1024 * 1024;

    /// wakeReader: asks the reader thread to go on with a listing; called under the lock, so
    /// it must only signal.
    ChangeDesk(DWORD filter, std::size_t holdLimit, std::function<void()> wakeReader = {});

    /// Queues a request and serves it at once when something is held.
    DWORD Submit(ChangeRequest request);
    /// Completes every pending request with ERROR_OPERATION_ABORTED.
    void AbortAll();

    /// Holds changes read in a batch that began at batchFloor; emitted is the reader's count of
    /// file changes so far. Past the hold limit everything held becomes a loss.
    void Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor,
                 std::uint64_t emitted);
    /// Changes were lost since `since`: drops what is held and tells the next request of the
    /// loss, or of warning when part of the tree is blind. A listing follows.
    void Lost(std::int64_t since, DWORD warning = ERROR_SUCCESS);
    /// Tells the next request of error; a final one refuses every later request too.
    void ReportError(DWORD error, bool final);
    /// Tells of blind folders, and with more, of others past those named.
    void ReportBlind(const std::vector<BlindFolder>& folders, bool more);

    /// The moment a listing must reach back to, when one is due: the caller has been told of
    /// the loss and asks again, and no listing runs. The loss ends; the listing runs from now.
    std::optional<std::int64_t> TakeListingDue();
    /// Starts a listing that no loss asked for (a scan of what no notification reports), of
    /// the changes since `since`: false while another listing runs or a loss waits for one.
    bool StartScan(std::int64_t since);
    /// Whether the running listing should hand over more: little of it waits for the caller.
    bool WantsListed();
    /// Holds what the running listing found.
    void AddListed(const std::vector<FoundEntry>& found);
    /// The running listing has ended.
    void ListingDone();
    /// The running listing was given up (its paths went wrong): it joins the next loss.
    void ListingAbandoned();

    /// The moment before which every change read from the kernel has been handed over, or
    /// fallback: how far back a loss of kernel events must be listed.
    std::int64_t OldestHeld(std::int64_t fallback);
    /// The moment before which every change, listed or read, has been handed over, or fallback.
    std::int64_t OldestUndelivered(std::int64_t fallback);
    /// How many of the reader's file changes the caller has dealt with.
    std::uint64_t HandedOver();

  private:
    void ServeLocked();
    void WakeIfListingWaitsLocked();
    void CollapseLocked(std::int64_t since);
    bool BlindHeldLocked() const { return !blind_.empty(); }
    void ServeBlindLocked(ChangeRequest& request);
    static void Complete(ChangeRequest& request, DWORD bytes, DWORD error);

    const DWORD filter_;
    const std::size_t holdLimit_;
    const std::function<void()> wakeReader_;
    std::mutex mutex_;   // guards what follows
    ChangeQueue held_;   // changes read from the kernel
    ChangeQueue listed_; // what the running listing found, handed over before held_
    // Blind folders, by the error that says why; empty queues are erased.
    std::map<DWORD, ChangeQueue> blind_;
    std::size_t blindBytes_ = 0;
    std::deque<ChangeRequest> requests_;
    DWORD pendingError_ = ERROR_SUCCESS; // the next request completes with this error
    DWORD finalError_ = ERROR_SUCCESS;   // later requests are refused with it
    bool noticeDue_ = false;             // the next request completes without entries
    // Changes since this moment were dropped and wait for a listing.
    std::optional<std::int64_t> lostSince_;
    // A listing of the changes since this moment runs.
    std::optional<std::int64_t> listingSince_;
    // Every change read before this moment has been handed over and its request answered.
    std::optional<std::int64_t> heldSince_;
    std::uint64_t published_ = 0;  // the reader's count of file changes held or handed over
    std::uint64_t handedOver_ = 0; // ... of those the caller has dealt with
};

} // namespace nolvar::win32
