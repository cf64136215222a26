#include "platform/posix/changes/quiet_open.h"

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

} // namespace nolvar::win32
