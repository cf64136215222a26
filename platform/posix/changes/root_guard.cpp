#include "platform/posix/changes/root_guard.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace nolvar::win32 {

RootGuard::RootGuard(const std::string& path) {
    const std::string parent = ParentOf(path);
    if (parent.empty())
        return;
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_)
        return;
    if (::inotify_add_watch(fd_.get(), parent.c_str(),
                            IN_ONLYDIR | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_MOVE_SELF | IN_DELETE_SELF) < 0)
        fd_.reset();
}

void RootGuard::Consume() {
    if (!fd_)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            fd_.reset(); // dead: the session still looks after every batch
        return;
    }
}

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

} // namespace nolvar::win32
