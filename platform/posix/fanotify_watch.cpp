#include "platform/posix/fanotify_watch.h"

#include "platform/posix/fanotify_calls.h"
#include "platform/posix/folder_listing.h"
#include "platform/posix/realtime_clock.h"
#include "platform/posix/win_error.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nolvar::win32 {

namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
// The largest event: its header and three records (a rename's two places and the moved
// entry's own handle), each with the largest handle and name.
constexpr std::size_t kLargestEvent =
    sizeof(fanotify_event_metadata) +
    3 * (sizeof(fanotify_event_info_fid) + sizeof(file_handle) + MAX_HANDLE_SZ + NAME_MAX + 1);
// The moved entry's own handle tells where a folder that came in stands by the time it is
// listed, whatever renames followed.
constexpr unsigned kInitFlags = FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME_TARGET |
                                FAN_UNLIMITED_QUEUE | FAN_NONBLOCK | FAN_CLOEXEC;

// The path the kernel gives a descriptor: the one the folder cache compares with.
std::string KernelPathOf(int fd) {
    char procPath[48];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(procPath, target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return {};
    return std::string(target, static_cast<std::size_t>(n));
}

// A group marking the filesystem of the folder dirFd, or -1 with errno set.
int OpenMarked(int dirFd, std::uint64_t mask) {
    UniqueFd fd(Fanotify().init(kInitFlags, O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!fd)
        return -1;
    if (Fanotify().mark(fd.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, dirFd, nullptr) != 0)
        return -1;
    return fd.release();
}

} // namespace

FanotifyWatch::FanotifyWatch(WatchedRoot root, WatchSettings settings, std::size_t holdLimit)
    : root_(std::move(root)), filter_(settings.filter), subtree_(settings.subtree),
      folders_(root_.fd.get(), KernelPathOf(root_.fd.get())),
      decoder_(folders_, settings.filter, settings.subtree),
      readBuffer_(std::make_unique<char[]>(kReadBufferSize)), desk_(settings.filter, holdLimit),
      reader_(desk_) {}

FanotifyWatch::~FanotifyWatch() {
    Stop();
}

int FanotifyWatch::Open() {
    fanotifyFd_.reset(OpenMarked(root_.fd.get(), FanotifyMaskForFilter(filter_, subtree_)));
    return fanotifyFd_ ? 0 : errno;
}

DWORD FanotifyWatch::Start() {
    if (!fanotifyFd_)
        if (const int err = Open())
            return ErrorFromErrno(err);
    lastEmptied_ = RealtimeNowNs();
    return reader_.Start({
        .start = {}, // the marks are in place already
        .descriptor = [this] { return fanotifyFd_.get(); },
        .drain = [this] { Drain(); },
        // A dead descriptor: start over on a new one.
        .recover = [this] { Recover(desk_.OldestUndelivered(lastEmptied_), true); },
    });
}

void FanotifyWatch::Stop() {
    reader_.Stop();
    desk_.AbortAll();
}

void FanotifyWatch::Drain() {
    std::vector<DecodedChange> changes;
    // Every event still to be read happened after the latest read that emptied the queue.
    const std::int64_t batchFloor = lastEmptied_;
    const std::int64_t lossFloor = std::min(desk_.OldestUndelivered(lastEmptied_), batchFloor);
    // What the caller had dealt with before this read began may have been tested after a folder
    // above it was renamed: that rename is still queued, and can only report it again under its
    // new path while it is kept. It is let go once a read begun after that has emptied the queue.
    const std::uint64_t handedOver = desk_.HandedOver();
    bool emptied = false;
    bool folderMoved = false;
    while (!reader_.Stopping()) {
        const std::int64_t started = RealtimeNowNs();
        const ssize_t n = Fanotify().read(fanotifyFd_.get(), readBuffer_.get(), kReadBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            lastEmptied_ = started;
            emptied = true;
            break;
        }
        if (n <= 0) {
            Recover(lossFloor, true); // the descriptor died: start over on a new one
            return;
        }
        decoder_.Decode(readBuffer_.get(), static_cast<std::size_t>(n), changes);
        if (decoder_.NeedsRescan()) {
            Recover(lossFloor, false);
            return;
        }
        folderMoved = decoder_.TakeFolderMoved() || folderMoved;
        ListJoined(changes, lossFloor);
        // A read that left room for the largest event emptied the queue.
        if (kReadBufferSize - static_cast<std::size_t>(n) >= kLargestEvent) {
            lastEmptied_ = started;
            emptied = true;
            break;
        }
        Publish(changes, batchFloor);
    }
    if (emptied)
        decoder_.ForgetHandedOver(handedOver);
    if (folderMoved || awaySince_)
        FollowRoot(changes);
    Publish(changes, batchFloor);
}

// A folder that came in from outside may hold files written while nothing reported them for
// this tree: each one changed since the oldest change not yet handed over is reported.
void FanotifyWatch::ListJoined(std::vector<DecodedChange>& changes, std::int64_t lossFloor) {
    if (decoder_.HasJoinedFolders())
        decoder_.ListJoinedFolders(root_.fd.get(), root_.device,
                                   {lossFloor - DirectoryWatch::kListingMarginNs}, changes);
}

// The mark stays (unless the descriptor died), but events were lost: every file changed since
// the loss could have begun is listed, after one empty completion.
void FanotifyWatch::Recover(std::int64_t since, bool reopen) {
    decoder_.Reset();
    folders_.Clear();
    if (reopen) {
        fanotifyFd_.reset();
        if (const int err = Open()) {
            desk_.ReportError(ErrorFromErrno(err), true);
            return;
        }
    }
    lastEmptied_ = RealtimeNowNs();
    std::vector<FoundEntry> found;
    const int err = ListChanged(root_.fd.get(), root_.device, "",
                                {since - DirectoryWatch::kListingMarginNs}, subtree_, found);
    if (err != 0) {
        desk_.ReportError(ErrorFromErrno(err), true);
        return;
    }
    desk_.Relisted(found, since);
}

// The caller builds every reported path from the folder's path as it opened it: while that
// path leads elsewhere nothing is reported, and once the folder is back everything changed
// meanwhile is listed.
void FanotifyWatch::FollowRoot(std::vector<DecodedChange>& changes) {
    const bool inPlace = StandsAtItsPath(root_);
    if (inPlace && !awaySince_)
        return;
    changes.clear();
    if (inPlace) {
        const std::int64_t since = *awaySince_;
        awaySince_.reset();
        folders_.SetRootPath(KernelPathOf(root_.fd.get()));
        Recover(since, false);
        return;
    }
    if (!awaySince_) {
        awaySince_ = std::min(desk_.OldestUndelivered(lastEmptied_), lastEmptied_);
        desk_.ReportError(ERROR_FILE_INVALID, false);
    }
}

void FanotifyWatch::Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor) {
    if (changes.empty())
        return;
    if (awaySince_) {
        changes.clear();
        return;
    }
    // The caller is too slow for what happens: rather than hold without bound, start over
    // from the oldest change it has not been given.
    if (!desk_.Publish(changes, batchFloor, decoder_.Emitted()))
        Recover(desk_.OldestUndelivered(lastEmptied_), false);
}

std::string FanotifyUnavailableReason(const char* path) {
    UniqueFd dir(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return std::string("cannot open ") + path + ": " + std::strerror(errno);
    UniqueFd fd(OpenMarked(dir.get(), FanotifyMaskForFilter(FILE_NOTIFY_CHANGE_LAST_WRITE, true)));
    if (fd)
        return {};
    const int err = errno;
    if (err == EPERM)
        return "this process may not mark a whole filesystem (it lacks CAP_SYS_ADMIN)";
    if (err == EINVAL)
        return "this kernel cannot report folder handles with names for a filesystem mark";
    return std::string("the filesystem of ") + path + " cannot be marked: " + std::strerror(err);
}

} // namespace nolvar::win32
