// The write-everything loop on descriptors, with poll() watching the stop descriptor.

#include "rtl/write_all.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <unistd.h>

namespace {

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

WriteResult WriteAll(TFileHandle::Native file, std::string_view bytes, TFileHandle::Native stop) {
    // A descriptor is an int; the wider type only lets Windows pass a HANDLE's value.
    const int fd = static_cast<int>(file);
    const int stopFd = static_cast<int>(stop);
    while (!bytes.empty()) {
        std::size_t piece = bytes.size();
        if (stopFd >= 0) {
            switch (WaitWritable(fd, stopFd)) {
            case Ready::Writable:
                break;
            case Ready::Stop:
                return WriteResult::Stopped;
            case Ready::Error:
                return WriteResult::Failed;
            }
            // A writable pipe takes PIPE_BUF bytes without blocking, but not necessarily more.
            piece = std::min<std::size_t>(piece, PIPE_BUF);
        }
        const ssize_t n = ::write(fd, bytes.data(), piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EPIPE ? WriteResult::Closed : WriteResult::Failed;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return WriteResult::Written;
}
