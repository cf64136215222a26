#include "platform/posix/fanotify/fanotify_calls.h"

#include <sys/fanotify.h>
#include <unistd.h>

namespace nolvar::win32 {

FanotifyCalls SystemFanotifyCalls() {
    return {[](unsigned flags, unsigned eventFlags) { return ::fanotify_init(flags, eventFlags); },
            [](int fd, unsigned flags, std::uint64_t mask, int dirFd, const char* path) {
                return ::fanotify_mark(fd, flags, mask, dirFd, path);
            },
            [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }};
}

FanotifyCalls& Fanotify() {
    static FanotifyCalls calls = SystemFanotifyCalls();
    return calls;
}

} // namespace nolvar::win32
