#include "platform/posix/change_desk.h"

#include "platform/posix/completion_port.h"
#include "platform/posix/notify_tables.h"
#include "platform/posix/utf.h"

#include <algorithm>
#include <new>
#include <utility>

namespace nolvar::win32 {

DWORD ChangeDesk::Submit(ChangeRequest request) {
    std::lock_guard lock(mutex_);
    if (finalError_ != ERROR_SUCCESS)
        return finalError_;
    // A caller asks again only once it has dealt with what it was given: with nothing held,
    // every change so far has reached it.
    if (held_.Empty() && !changesLost_ && pendingError_ == ERROR_SUCCESS) {
        undeliveredSince_.reset();
        handedOver_ = published_;
    }
    requests_.push_back(std::move(request));
    ServeLocked();
    return ERROR_SUCCESS;
}

void ChangeDesk::AbortAll() {
    std::lock_guard lock(mutex_);
    for (const ChangeRequest& request : requests_)
        Complete(request, 0, ERROR_OPERATION_ABORTED);
    requests_.clear();
}

bool ChangeDesk::Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor,
                         std::uint64_t emitted) {
    if (changes.empty())
        return true;
    std::lock_guard lock(mutex_);
    published_ = emitted;
    if (!undeliveredSince_)
        undeliveredSince_ = batchFloor;
    for (DecodedChange& change : changes)
        held_.Add(change.action, std::move(change.name));
    changes.clear();
    if (held_.HeldBytes() > holdLimit_)
        return false;
    ServeLocked();
    return true;
}

void ChangeDesk::Relisted(const std::vector<FoundEntry>& found, std::int64_t since, DWORD error) {
    std::lock_guard lock(mutex_);
    held_.Clear();
    changesLost_ = true;
    undeliveredSince_ = std::min(undeliveredSince_.value_or(since), since);
    for (const FoundEntry& entry : found) {
        const ActionList actions = ActionsForRelistedEntry(entry.isFolder, filter_);
        for (int i = 0; i < actions.count; ++i)
            held_.Add(actions.actions[i], Utf8ToUtf16(entry.relativePath));
    }
    if (error != ERROR_SUCCESS)
        pendingError_ = error;
    ServeLocked();
}

void ChangeDesk::ReportError(DWORD error, bool final) {
    std::lock_guard lock(mutex_);
    pendingError_ = error;
    if (final) {
        finalError_ = error;
        held_.Clear();
    }
    ServeLocked();
}

std::int64_t ChangeDesk::OldestUndelivered(std::int64_t fallback) {
    std::lock_guard lock(mutex_);
    return undeliveredSince_.value_or(fallback);
}

std::uint64_t ChangeDesk::HandedOver() {
    std::lock_guard lock(mutex_);
    return handedOver_;
}

void ChangeDesk::ServeLocked() {
    while (!requests_.empty() &&
           (changesLost_ || pendingError_ != ERROR_SUCCESS || !held_.Empty())) {
        const ChangeRequest request = std::move(requests_.front());
        requests_.pop_front();
        // An error completion carries no entries, so it tells of a loss as well.
        if (pendingError_ != ERROR_SUCCESS) {
            changesLost_ = false;
            Complete(request, 0, std::exchange(pendingError_, ERROR_SUCCESS));
        } else if (changesLost_) {
            changesLost_ = false;
            Complete(request, 0, ERROR_SUCCESS);
        } else {
            Complete(request, held_.Fill(request.buffer, request.length), ERROR_SUCCESS);
        }
    }
}

void ChangeDesk::Complete(const ChangeRequest& request, DWORD bytes, DWORD error) {
    auto port = request.port.lock();
    if (!port)
        return;
    try {
        port->Post({bytes, request.key, request.overlapped, error});
    } catch (const std::bad_alloc&) {
        // FIXME: the completion is lost and its caller waits until the next one.
    }
}

} // namespace nolvar::win32
