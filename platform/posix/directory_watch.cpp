#include "platform/posix/directory_watch.h"

#include "platform/posix/folder_watch.h"
#include "platform/posix/inotify_calls.h"
#include "platform/posix/notify_tables.h"
#include "platform/posix/realtime_clock.h"
#include "platform/posix/win_error.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

namespace nolvar::win32 {

namespace {

// Room for a few thousand events per read(); a multiple of the event header's alignment.
constexpr std::size_t kReadBufferSize = 64 * 1024;
// The largest event inotify can return: the header and a NAME_MAX name, padded.
constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

// The folder that holds path, or "" for the root of the system and for a path whose last
// part is "." or "..", which names no entry of the folder before it.
std::string ParentOf(const std::string& path) {
    const auto end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return {};
    const auto slash = path.rfind('/', end);
    if (slash == std::string::npos)
        return {};
    const std::string_view last(path.data() + slash + 1, end - slash);
    if (last == "." || last == "..")
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

DirectoryWatch::DirectoryWatch(WatchedRoot root, WatchSettings settings, std::size_t holdLimit)
    : root_(std::move(root)),
      tree_(root_.fd.get(), root_.device, InotifyMaskForFilter(settings.filter, settings.subtree),
            settings.subtree),
      decoder_(tree_, settings.filter),
      // operator new[] aligns for any fundamental type, which covers inotify_event.
      readBuffer_(std::make_unique<char[]>(kReadBufferSize)), desk_(settings.filter, holdLimit),
      reader_(desk_) {}

DirectoryWatch::~DirectoryWatch() {
    Stop();
}

// A descriptor that also watches the folder holding the watched one, for nothing but names
// coming and going there: a watched folder that is deleted or moved away sends no event of its
// own while it is held open, and the caller must still be told that its paths are wrong.
UniqueFd DirectoryWatch::NewDescriptor() {
    UniqueFd fd(Inotify().init(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd)
        return fd;
    const std::string parent = ParentOf(root_.path);
    if (!parent.empty())
        Inotify().addWatch(fd.get(), parent.c_str(),
                           IN_ONLYDIR | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                               IN_MOVE_SELF | IN_DELETE_SELF);
    return fd;
}

DWORD DirectoryWatch::Start() {
    inotifyFd_ = NewDescriptor();
    if (!inotifyFd_)
        return ErrorFromErrno(errno);
    // What changes from here on is new; what came before is what the caller asked to watch.
    lastEmptied_ = RealtimeNowNs();
    return reader_.Start({
        // Every watch is taken on the reader thread, which has a working folder of its own to
        // reach the folders it holds open.
        .start = [this]() -> DWORD {
            TakeOwnWorkingFolder();
            // A partly watched tree would miss changes without a word, so the watch limit
            // fails the request that asked for the tree.
            if (const int err = tree_.ArmAll(inotifyFd_.get()))
                return err == ENOSPC ? ERROR_NOT_ENOUGH_QUOTA : ErrorFromErrno(err);
            return ERROR_SUCCESS;
        },
        .descriptor = [this] { return inotifyFd_.get(); },
        .drain = [this] { Drain(); },
        // A dead descriptor: start over on a new one.
        .recover = [this] { Recover(OldestUndelivered()); },
    });
}

DWORD DirectoryWatch::Submit(ChangeRequest request) {
    return desk_.Submit(std::move(request));
}

void DirectoryWatch::Stop() {
    reader_.Stop();
    desk_.AbortAll();
}

void DirectoryWatch::Drain() {
    std::vector<DecodedChange> changes;
    // Every event still to be read happened after the latest read that emptied the queue.
    const std::int64_t batchFloor = lastEmptied_;
    const std::int64_t lossFloor = std::min(desk_.OldestUndelivered(lastEmptied_), batchFloor);
    // What the caller had dealt with before this read began may have been tested after a folder
    // above it was renamed: that rename is still queued, and can only report it again under its
    // new path while it is kept. It is let go once a read begun after that has emptied the queue.
    const std::uint64_t handedOver = desk_.HandedOver();
    bool emptied = false;
    decoder_.SetListingRule({lossFloor - kListingMarginNs});
    while (!reader_.Stopping()) {
        const std::int64_t started = RealtimeNowNs();
        const ssize_t n = Inotify().read(inotifyFd_.get(), readBuffer_.get(), kReadBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            lastEmptied_ = started;
            emptied = true;
            break;
        }
        if (n <= 0) {
            Recover(lossFloor); // the descriptor died: start over on a new one
            return;
        }
        decoder_.Decode(readBuffer_.get(), static_cast<std::size_t>(n), changes);
        if (decoder_.NeedsRescan()) {
            Recover(RescanFloor(lossFloor));
            return;
        }
        // inotify fills a read with every queued event that fits, so a read that left room for
        // the largest one emptied the queue: the read that would only fail with EAGAIN is
        // skipped (most wake-ups bring a single event), and poll() tells when more arrive.
        if (kReadBufferSize - static_cast<std::size_t>(n) >= kLargestEvent) {
            lastEmptied_ = started;
            emptied = true;
            break;
        }
        // Published per full read, so that a steady stream of events still reaches the requests.
        Publish(changes, batchFloor);
    }
    decoder_.QueueDrained(changes);
    if (emptied)
        decoder_.ForgetHandedOver(handedOver);
    if (decoder_.NeedsRescan()) {
        Recover(RescanFloor(lossFloor));
        return;
    }
    if (decoder_.TakeWatchLimitHit())
        ReportError(ERROR_NOT_ENOUGH_QUOTA, false);
    FollowRoot(changes);
    Publish(changes, batchFloor);
}

// Whatever was lost, the answer is the same: a new descriptor, the whole tree armed again,
// and every file changed since the loss could have begun listed. The request that comes
// next is told first, with no entries, as a Windows request is told of an overflow.
void DirectoryWatch::Recover(std::int64_t since) {
    decoder_.Reset();
    inotifyFd_.reset(); // its watches count against the same limit as the new ones
    inotifyFd_ = NewDescriptor();
    if (!inotifyFd_) {
        ReportError(ErrorFromErrno(errno), true);
        return;
    }
    lastEmptied_ = RealtimeNowNs();
    std::vector<FoundEntry> found;
    const int err = tree_.ArmAll(inotifyFd_.get(), &found, {since - kListingMarginNs});

    if (err != 0 && err != ENOSPC) {
        // The watched folder itself can no longer be watched.
        desk_.ReportError(ErrorFromErrno(err), true);
        return;
    }
    desk_.Relisted(found, since, err == ENOSPC ? ERROR_NOT_ENOUGH_QUOTA : ERROR_SUCCESS);
}

// The caller builds every reported path from the folder's path as it opened it. While that
// path leads elsewhere (the folder or one above it was renamed, moved or deleted), the paths
// would name the wrong files: the caller is told, and nothing is reported until the folder
// is back, when everything changed meanwhile is listed.
void DirectoryWatch::FollowRoot(std::vector<DecodedChange>& changes) {
    const bool inPlace = StandsAtItsPath(root_);
    if (inPlace && !awaySince_)
        return;
    changes.clear();
    if (inPlace) {
        const std::int64_t since = *awaySince_;
        awaySince_.reset();
        Recover(since);
        return;
    }
    if (!awaySince_) {
        awaySince_ = std::min(OldestUndelivered(), lastEmptied_);
        ReportError(ERROR_FILE_INVALID, false);
    }
}

// Whatever the tree missed while it did not match the disk happened after it last did.
std::int64_t DirectoryWatch::RescanFloor(std::int64_t lossFloor) const {
    const auto doubt = decoder_.DoubtSince();
    return doubt ? std::min(lossFloor, doubt->changedSince + kListingMarginNs) : lossFloor;
}

std::int64_t DirectoryWatch::OldestUndelivered() {
    return desk_.OldestUndelivered(lastEmptied_);
}

void DirectoryWatch::Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor) {
    // The caller is too slow for what happens: rather than hold without bound, start over
    // from the oldest change it has not been given.
    if (!desk_.Publish(changes, batchFloor, decoder_.Emitted()))
        Recover(OldestUndelivered());
}

void DirectoryWatch::ReportError(DWORD error, bool final) {
    desk_.ReportError(error, final);
}

} // namespace nolvar::win32
