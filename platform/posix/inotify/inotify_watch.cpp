#include "platform/posix/inotify/inotify_watch.h"

#include "platform/posix/changes/notify_tables.h"
#include "platform/posix/inotify/folder_watch.h"
#include "platform/posix/inotify/inotify_calls.h"

#include <sys/inotify.h>

#include <cerrno>
#include <climits>

namespace nolvar::win32 {

InotifyWatch::InotifyWatch(WatchedRoot root, WatchSettings settings, std::size_t holdLimit)
    : root_(std::move(root)),
      tree_(root_.fd.get(), root_.device, InotifyMaskForFilter(settings.filter, settings.subtree),
            settings.subtree),
      decoder_(tree_, settings.filter), engine_(root_, settings, *this, holdLimit) {}

InotifyWatch::~InotifyWatch() {
    engine_.Stop();
}

DWORD InotifyWatch::Start() {
    // Every watch is taken on the reader thread, which has a working folder of its own to
    // reach the folders it holds open.
    return engine_.Start([] { TakeOwnWorkingFolder(); });
}

// Watches are armed anew on a new descriptor: the old one's watches count against the same
// limit, so it goes first.
int InotifyWatch::Renew(bool /*descriptorDied*/) {
    decoder_.Reset();
    inotifyFd_.reset();
    inotifyFd_.reset(Inotify().init(IN_NONBLOCK | IN_CLOEXEC));
    return inotifyFd_ ? 0 : errno;
}

int InotifyWatch::Arm() {
    return tree_.ArmAll(inotifyFd_.get());
}

ssize_t InotifyWatch::Read(char* buffer, std::size_t size) {
    return Inotify().read(inotifyFd_.get(), buffer, size);
}

// The largest event inotify can return: the header and a NAME_MAX name, padded.
std::size_t InotifyWatch::LargestEvent() const {
    return sizeof(inotify_event) + NAME_MAX + 1;
}

void InotifyWatch::Decode(const char* data, std::size_t size, ListingRule joined,
                          std::vector<DecodedChange>& out) {
    decoder_.SetListingRule(joined);
    decoder_.Decode(data, size, out);
}

void InotifyWatch::QueueDrained(ListingRule joined, std::vector<DecodedChange>& out) {
    decoder_.SetListingRule(joined);
    decoder_.QueueDrained(out);
}

std::optional<std::int64_t> InotifyWatch::DoubtSince() const {
    const std::optional<ListingRule> doubt = decoder_.DoubtSince();
    if (!doubt)
        return std::nullopt;
    return doubt->changedSince + kListingMarginNs;
}

DWORD InotifyWatch::TakeWarning() {
    return decoder_.TakeWatchLimitHit() ? ERROR_NOT_ENOUGH_QUOTA : ERROR_SUCCESS;
}

void InotifyWatch::ForgetHandedOver(std::uint64_t handedOver) {
    decoder_.ForgetHandedOver(handedOver);
}

} // namespace nolvar::win32
