#include "platform/posix/changes/quiet_open.h"

#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace nolvar::win32 {

namespace {

// Once refused for a file of someone else's, it is not asked for such files again: each refusal
// costs a second open.
std::atomic<bool> othersRefused{false};

uid_t EffectiveUid() {
    static const uid_t uid = ::geteuid();
    return uid;
}

} // namespace

int OpenQuietly(int dirFd, const char* path, int flags, std::optional<uid_t> owner) {
    const bool own = owner && *owner == EffectiveUid();
    const bool readOnly = (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC));
    if (!readOnly || (!own && othersRefused.load(std::memory_order_relaxed)))
        return ::openat(dirFd, path, flags);
    const int fd = ::openat(dirFd, path, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
    if (!own)
        othersRefused.store(true, std::memory_order_relaxed);
    return ::openat(dirFd, path, flags);
}

int OpenQuietlyBelow(int dirFd, const std::string& path, int flags) {
    const int fd = OpenQuietly(dirFd, path.c_str(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    const std::size_t slash = path.rfind('/');
    UniqueFd at(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t start = 0; at && start < slash;) {
        const std::size_t end = path.find('/', start);
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (!name.empty())
            at.reset(
                ::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!at)
        return -1;
    return OpenQuietly(at.get(), path.c_str() + slash + 1, flags);
}

} // namespace nolvar::win32
