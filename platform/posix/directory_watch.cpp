#include "directory_watch.h"

#include "completion_port.h"
#include "notify_tables.h"
#include "win_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <system_error>

namespace nolvar::win32 {

namespace {

// Room for a few thousand events per read(); a multiple of the event header's alignment.
constexpr std::size_t kReadBufferSize = 64 * 1024;
// The largest event inotify can return: the header and a NAME_MAX name, padded.
constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

} // namespace

DirectoryWatch::DirectoryWatch(UniqueFd folderFd, dev_t device, WatchSettings settings,
                               std::size_t holdLimit)
    : folderFd_(std::move(folderFd)),
      tree_(folderFd_.get(), device, InotifyMaskForFilter(settings.filter, settings.subtree),
            settings.subtree),
      decoder_(tree_, settings.filter),
      // operator new[] aligns for any fundamental type, which covers inotify_event.
      readBuffer_(std::make_unique<char[]>(kReadBufferSize)), holdLimit_(holdLimit) {}

DirectoryWatch::~DirectoryWatch() {
    Stop();
}

DWORD DirectoryWatch::Start() {
    inotifyFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotifyFd_)
        return ErrorFromErrno(errno);
    stopFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!stopFd_)
        return ErrorFromErrno(errno);
    // A partly watched tree would miss changes without a word, so the watch limit fails the
    // request that asked for the tree.
    if (const int err = tree_.ArmAll(inotifyFd_.get()))
        return err == ENOSPC ? ERROR_NOT_ENOUGH_QUOTA : ErrorFromErrno(err);
    try {
        reader_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

void DirectoryWatch::Submit(ChangeRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    ServeLocked();
}

void DirectoryWatch::Stop() {
    if (reader_.joinable()) {
        stopping_.store(true);
        const std::uint64_t one = 1;
        while (::write(stopFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
    std::lock_guard lock(mutex_);
    for (const ChangeRequest& request : requests_)
        Complete(request, 0, ERROR_OPERATION_ABORTED);
    requests_.clear();
}

void DirectoryWatch::Run() {
    for (;;) {
        // A negative descriptor (the inotify one after a failure) is skipped by poll().
        pollfd fds[2] = {{stopFd_.get(), POLLIN, 0}, {inotifyFd_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // Never seen in practice; dropping the descriptor keeps the loop from spinning.
            inotifyFd_.reset();
            continue;
        }
        if (fds[1].revents & POLLIN) {
            try {
                Drain();
            } catch (const std::bad_alloc&) {
                PublishOverflow();
            }
        }
    }
}

void DirectoryWatch::Drain() {
    std::vector<DecodedChange> changes;
    while (!stopping_.load()) {
        const ssize_t n = ::read(inotifyFd_.get(), readBuffer_.get(), kReadBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN)
                inotifyFd_.reset();
            break;
        }
        decoder_.Decode(readBuffer_.get(), static_cast<std::size_t>(n), changes);
        if (decoder_.Overflowed()) {
            Rebuild();
            PublishOverflow();
            return;
        }
        // inotify fills a read with every queued event that fits, so a read that left room for
        // the largest one emptied the queue: the read that would only fail with EAGAIN is
        // skipped (most wake-ups bring a single event), and poll() tells when more arrive.
        if (kReadBufferSize - static_cast<std::size_t>(n) >= kLargestEvent)
            break;
        // Published per full read, so that a steady stream of events still reaches the requests.
        Publish(changes);
    }
    decoder_.QueueDrained(changes);
    Publish(changes);
}

// After an overflow the watches no longer match the tree (folders created meanwhile were
// never watched), so the tree is armed anew on a fresh descriptor. The old one is closed
// first: its watches count against the same limit.
void DirectoryWatch::Rebuild() {
    decoder_.Reset();
    inotifyFd_.reset();
    inotifyFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // FIXME: without a descriptor (or with the watch limit reached half-way) the tree stays
    // unwatched or partly watched; the overflow reported with this rebuild is the only sign.
    if (inotifyFd_)
        tree_.ArmAll(inotifyFd_.get());
}

void DirectoryWatch::Publish(std::vector<DecodedChange>& changes) {
    const bool lost = decoder_.TakeLostChanges();
    if (changes.empty() && !lost)
        return;
    std::lock_guard lock(mutex_);
    for (DecodedChange& change : changes)
        held_.Add(change.action, std::move(change.name));
    changes.clear();
    if (held_.HeldBytes() > holdLimit_) {
        held_.Clear();
        changesLost_ = true;
    }
    if (lost)
        changesLost_ = true;
    ServeLocked();
}

void DirectoryWatch::PublishOverflow() {
    std::lock_guard lock(mutex_);
    held_.Clear();
    changesLost_ = true;
    ServeLocked();
}

void DirectoryWatch::ServeLocked() {
    while (!requests_.empty() && (changesLost_ || !held_.Empty())) {
        const ChangeRequest request = std::move(requests_.front());
        requests_.pop_front();
        DWORD bytes = 0;
        if (changesLost_)
            changesLost_ = false;
        else
            bytes = held_.Fill(request.buffer, request.length);
        Complete(request, bytes, ERROR_SUCCESS);
    }
}

void DirectoryWatch::Complete(const ChangeRequest& request, DWORD bytes, DWORD error) {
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
