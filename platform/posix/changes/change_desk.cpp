#include "platform/posix/changes/change_desk.h"

#include "platform/posix/changes/notify_tables.h"
#include "platform/posix/win32/completion_port.h"
#include "platform/posix/win32/utf.h"
#include "platform/posix/win32/win_error.h"

#include <algorithm>
#include <utility>

namespace nolvar::win32 {

namespace {

std::int64_t Earlier(const std::optional<std::int64_t>& held, std::int64_t moment) {
    return held ? std::min(*held, moment) : moment;
}

} // namespace

ChangeDesk::ChangeDesk(DWORD filter, std::size_t holdLimit, std::function<void()> wakeReader)
    : filter_(filter), holdLimit_(holdLimit), wakeReader_(std::move(wakeReader)) {}

DWORD ChangeDesk::Submit(ChangeRequest request) {
    std::lock_guard lock(mutex_);
    if (finalError_ != ERROR_SUCCESS)
        return finalError_;
    // A caller asks again only once it has dealt with what it was given: with nothing held,
    // owed or listing, every change so far has reached it.
    if (held_.Empty() && listed_.Empty() && !noticeDue_ && pendingError_ == ERROR_SUCCESS &&
        !lostSince_ && !listingSince_) {
        heldSince_.reset();
        handedOver_ = published_;
    }
    requests_.push_back(std::move(request));
    ServeLocked();
    WakeIfListingWaitsLocked();
    return ERROR_SUCCESS;
}

void ChangeDesk::AbortAll() {
    std::lock_guard lock(mutex_);
    for (ChangeRequest& request : requests_)
        Complete(request, 0, ERROR_OPERATION_ABORTED);
    requests_.clear();
}

void ChangeDesk::Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor,
                         std::uint64_t emitted) {
    if (changes.empty())
        return;
    std::lock_guard lock(mutex_);
    published_ = emitted;
    if (lostSince_) {
        // The listing that ends the loss finds these.
        changes.clear();
        return;
    }
    if (!heldSince_)
        heldSince_ = batchFloor;
    for (DecodedChange& change : changes)
        held_.Add(change.action, std::move(change.name));
    changes.clear();
    if (held_.HeldBytes() > holdLimit_)
        CollapseLocked(*heldSince_);
    ServeLocked();
}

void ChangeDesk::Lost(std::int64_t since, DWORD warning) {
    std::lock_guard lock(mutex_);
    CollapseLocked(Earlier(heldSince_, since));
    if (warning != ERROR_SUCCESS)
        pendingError_ = warning;
    ServeLocked();
}

void ChangeDesk::CollapseLocked(std::int64_t since) {
    held_.Clear();
    heldSince_.reset();
    lostSince_ = Earlier(lostSince_, since);
    noticeDue_ = true;
}

void ChangeDesk::ReportError(DWORD error, bool final) {
    std::lock_guard lock(mutex_);
    pendingError_ = error;
    if (final) {
        finalError_ = error;
        held_.Clear();
        listed_.Clear();
        blind_.clear();
        blindBytes_ = 0;
    }
    ServeLocked();
}

void ChangeDesk::ReportBlind(const std::vector<BlindFolder>& folders, bool more) {
    std::lock_guard lock(mutex_);
    if (finalError_ != ERROR_SUCCESS)
        return;
    const std::size_t limit = holdLimit_ / 8;
    for (const BlindFolder& folder : folders) {
        ChangeQueue& queue = blind_[BlindReasonCode(folder.error)];
        const std::size_t before = queue.HeldBytes();
        if (blindBytes_ >= limit) {
            more = true;
            break;
        }
        queue.Add(FILE_ACTION_ADDED, Utf8ToUtf16(folder.relativePath));
        blindBytes_ += queue.HeldBytes() - before;
    }
    // An empty name stands for the folders past those named; it is held once.
    if (more) {
        const int err = folders.empty() ? EACCES : folders.back().error;
        ChangeQueue& queue = blind_[BlindReasonCode(err)];
        const std::size_t before = queue.HeldBytes();
        queue.Add(FILE_ACTION_ADDED, u"");
        blindBytes_ += queue.HeldBytes() - before;
    }
    std::erase_if(blind_, [](const auto& item) { return item.second.Empty(); });
    ServeLocked();
}

std::optional<std::int64_t> ChangeDesk::TakeListingDue() {
    std::lock_guard lock(mutex_);
    if (!lostSince_ || listingSince_ || noticeDue_ || pendingError_ != ERROR_SUCCESS ||
        requests_.empty() || finalError_ != ERROR_SUCCESS)
        return std::nullopt;
    listingSince_ = std::exchange(lostSince_, std::nullopt);
    return listingSince_;
}

bool ChangeDesk::StartScan(std::int64_t since) {
    std::lock_guard lock(mutex_);
    if (listingSince_ || lostSince_ || noticeDue_ || finalError_ != ERROR_SUCCESS)
        return false;
    listingSince_ = since;
    return true;
}

bool ChangeDesk::WantsListed() {
    std::lock_guard lock(mutex_);
    // A quarter of the limit keeps a listing's pieces small next to the changes read meanwhile.
    return listingSince_ && listed_.HeldBytes() < holdLimit_ / 4;
}

void ChangeDesk::AddListed(const std::vector<FoundEntry>& found) {
    std::lock_guard lock(mutex_);
    if (!listingSince_)
        return;
    for (const FoundEntry& entry : found) {
        const ActionList actions = ActionsForRelistedEntry(entry.isFolder, filter_);
        for (int i = 0; i < actions.count; ++i)
            listed_.Add(actions.actions[i], Utf8ToUtf16(entry.relativePath));
    }
    ServeLocked();
}

void ChangeDesk::ListingDone() {
    std::lock_guard lock(mutex_);
    listingSince_.reset();
    ServeLocked();
    WakeIfListingWaitsLocked();
}

void ChangeDesk::ListingAbandoned() {
    std::lock_guard lock(mutex_);
    if (!listingSince_)
        return;
    listed_.Clear();
    lostSince_ = Earlier(lostSince_, *std::exchange(listingSince_, std::nullopt));
    noticeDue_ = true;
    ServeLocked();
}

std::int64_t ChangeDesk::OldestHeld(std::int64_t fallback) {
    std::lock_guard lock(mutex_);
    return heldSince_.value_or(fallback);
}

std::int64_t ChangeDesk::OldestUndelivered(std::int64_t fallback) {
    std::lock_guard lock(mutex_);
    std::int64_t oldest = heldSince_.value_or(fallback);
    if (lostSince_)
        oldest = std::min(oldest, *lostSince_);
    if (listingSince_)
        oldest = std::min(oldest, *listingSince_);
    return oldest;
}

std::uint64_t ChangeDesk::HandedOver() {
    std::lock_guard lock(mutex_);
    return handedOver_;
}

void ChangeDesk::ServeLocked() {
    while (!requests_.empty() && (noticeDue_ || pendingError_ != ERROR_SUCCESS ||
                                  BlindHeldLocked() || !listed_.Empty() || !held_.Empty())) {
        ChangeRequest request = std::move(requests_.front());
        requests_.pop_front();
        // An error completion carries no entries, so it tells of a loss as well.
        if (pendingError_ != ERROR_SUCCESS) {
            noticeDue_ = false;
            Complete(request, 0, std::exchange(pendingError_, ERROR_SUCCESS));
        } else if (noticeDue_) {
            noticeDue_ = false;
            Complete(request, 0, ERROR_SUCCESS);
        } else if (BlindHeldLocked()) {
            ServeBlindLocked(request);
        } else {
            // What a listing found changed before anything read since it began.
            ChangeQueue& from = listed_.Empty() ? held_ : listed_;
            const DWORD bytes = from.Fill(request.buffer, request.length);
            // A queue with entries fills nothing only when its first entry fits no request of
            // this size and is dropped: the caller is told so, not handed a silent gap.
            Complete(request, bytes, bytes == 0 ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS);
        }
    }
}

// The blind folders of one reason, as many as the request takes.
void ChangeDesk::ServeBlindLocked(ChangeRequest& request) {
    const auto reason = blind_.begin();
    ChangeQueue& queue = reason->second;
    const std::size_t before = queue.HeldBytes();
    const DWORD bytes = queue.Fill(request.buffer, request.length);
    blindBytes_ -= before - queue.HeldBytes();
    const DWORD error = reason->first;
    if (queue.Empty())
        blind_.erase(reason);
    // A name too long for the request is dropped by the queue; the request then tells of it
    // as of any record too long.
    Complete(request, bytes, bytes == 0 ? ERROR_FILENAME_EXCED_RANGE : error);
}

// The listing goes on as the caller takes its pieces; it starts once the caller, told of the
// loss, asks again.
void ChangeDesk::WakeIfListingWaitsLocked() {
    if (!wakeReader_ || requests_.empty())
        return;
    const bool listingDue = lostSince_ && !listingSince_ && !noticeDue_;
    const bool listingHungry = listingSince_ && listed_.HeldBytes() < holdLimit_ / 4;
    if (listingDue || listingHungry)
        wakeReader_();
}

void ChangeDesk::Complete(ChangeRequest& request, DWORD bytes, DWORD error) {
    if (auto port = request.port.lock())
        port->Post({bytes, request.key, request.overlapped, error}, std::move(request.completion));
}

} // namespace nolvar::win32
