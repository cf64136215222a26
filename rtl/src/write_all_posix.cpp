// The write-everything loop on descriptors, with poll() watching the stop descriptor.

#include "rtl/write_all.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The descriptors (below 64) whose file refused a write that must not wait: an older kernel,
// or a kind of file that cannot tell. Their pieces wait in poll() first, as they always may;
// the others only when the file has no room.
std::atomic<std::uint64_t> gNoWaitRefused{0};
constexpr int kRememberedDescriptors = 64;

ssize_t WriteWithoutWaiting(int fd, const char* data, std::size_t size) {
    const bool remembered = fd >= 0 && fd < kRememberedDescriptors;
    const std::uint64_t bit = remembered ? std::uint64_t{1} << fd : 0;
    if (bit == 0 || (gNoWaitRefused.load(std::memory_order_relaxed) & bit) != 0) {
        errno = EAGAIN;
        return -1;
    }
    iovec piece{const_cast<char*>(data), size};
    const ssize_t n = ::pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (n < 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) {
        gNoWaitRefused.fetch_or(bit, std::memory_order_relaxed);
        errno = EAGAIN;
    }
    return n;
}

enum class Ready { Writable, Stop, Error };

Ready WaitWritable(int fd, int stopFd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Ready::Error;
        }
        if (fds[1].revents != 0)
            return Ready::Stop;
        if (fds[0].revents & POLLNVAL) {
            errno = EBADF;
            return Ready::Error;
        }
        // POLLERR (a pipe whose reader has gone) is left to write() to turn into EPIPE.
        return Ready::Writable;
    }
}

} // namespace

WriteResult WriteAll(TFileHandle::Native file, std::string_view bytes, TFileHandle::Native stop,
                     std::size_t* done) {
    std::size_t ignored = 0;
    std::size_t& sent = done ? *done : ignored;
    sent = 0;
    // A descriptor is an int; the wider type only lets Windows pass a HANDLE's value.
    const int fd = static_cast<int>(file);
    const int stopFd = static_cast<int>(stop);
    while (!bytes.empty()) {
        std::size_t piece = bytes.size();
        ssize_t n = -1;
        if (stopFd >= 0) {
            // A writable pipe takes PIPE_BUF bytes without blocking, but not necessarily more.
            piece = std::min<std::size_t>(piece, PIPE_BUF);
            // Most pieces find room at once: the wait, and the look at stop with it, is only
            // needed when the reader falls behind.
            n = WriteWithoutWaiting(fd, bytes.data(), piece);
            if (n < 0 && errno == EAGAIN) {
                switch (WaitWritable(fd, stopFd)) {
                case Ready::Writable:
                    break;
                case Ready::Stop:
                    return WriteResult::Stopped;
                case Ready::Error:
                    return WriteResult::Failed;
                }
                n = ::write(fd, bytes.data(), piece);
            }
        } else {
            n = ::write(fd, bytes.data(), piece);
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EPIPE ? WriteResult::Closed : WriteResult::Failed;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        sent += static_cast<std::size_t>(n);
    }
    return WriteResult::Written;
}
