#include "platform/posix/fanotify/fanotify_watch.h"

#include "platform/posix/changes/path_parts.h"
#include "platform/posix/fanotify/fanotify_calls.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/fanotify.h>

#include <cerrno>
#include <cstring>

namespace nolvar::win32 {

namespace {

// The largest event: its header and three records (a rename's two places and the moved
// entry's own handle), each with the largest handle and name.
constexpr std::size_t kLargestEvent =
    sizeof(fanotify_event_metadata) +
    3 * (sizeof(fanotify_event_info_fid) + sizeof(file_handle) + MAX_HANDLE_SZ + NAME_MAX + 1);
// The moved entry's own handle tells where a folder that came in stands by the time it is
// listed, whatever renames followed. The queue keeps the kernel's bound: without it, a process
// that cannot read (stopped, say) would let every change on the filesystem pile up in kernel
// memory, and any local user can make changes there.
constexpr unsigned kInitFlags =
    FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME_TARGET | FAN_NONBLOCK | FAN_CLOEXEC;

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
      folders_(root_.fd.get(), KernelPathOf(root_.fd.get()).value_or("")),
      decoder_(folders_, settings.filter, settings.subtree),
      engine_(root_, settings, *this, holdLimit) {}

FanotifyWatch::~FanotifyWatch() {
    engine_.Stop();
}

int FanotifyWatch::Open() {
    fanotifyFd_.reset(OpenMarked(root_.fd.get(), FanotifyMaskForFilter(filter_, subtree_)));
    return fanotifyFd_ ? 0 : errno;
}

// The mark stays unless the descriptor died: only what was decoded is forgotten.
int FanotifyWatch::Renew(bool descriptorDied) {
    decoder_.Reset();
    folders_.Clear();
    if (fanotifyFd_ && !descriptorDied)
        return 0;
    fanotifyFd_.reset();
    return Open();
}

ssize_t FanotifyWatch::Read(char* buffer, std::size_t size) {
    return Fanotify().read(fanotifyFd_.get(), buffer, size);
}

std::size_t FanotifyWatch::LargestEvent() const {
    return kLargestEvent;
}

// A folder that came in from outside may hold files written while nothing reported them for
// this tree: each one that passes joined is reported.
void FanotifyWatch::Decode(const char* data, std::size_t size, ListingRule joined,
                           std::vector<DecodedChange>& out) {
    decoder_.Decode(data, size, out);
    if (decoder_.HasJoinedFolders())
        decoder_.ListJoinedFolders(root_.fd.get(), root_.device, joined, out);
}

void FanotifyWatch::ForgetHandedOver(std::uint64_t handedOver) {
    decoder_.ForgetHandedOver(handedOver);
}

void FanotifyWatch::RootReturned() {
    folders_.SetRootPath(KernelPathOf(root_.fd.get()).value_or(""));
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
