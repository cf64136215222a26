#include "platform/posix/inotify/inotify_calls.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace nolvar::win32 {

InotifyCalls SystemInotifyCalls() {
    return {[](int flags) { return ::inotify_init1(flags); },
            [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
            [](int fd, const char* path, std::uint32_t mask) {
                return ::inotify_add_watch(fd, path, mask);
            }};
}

InotifyCalls& Inotify() {
    static InotifyCalls calls = SystemInotifyCalls();
    return calls;
}

} // namespace nolvar::win32
