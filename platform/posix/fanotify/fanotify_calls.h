// The fanotify calls of the change service, behind one seam so that tests can make them fail
// the ways a test cannot cause for real: a queue overflow, a descriptor that dies, a
// filesystem that cannot be marked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace nolvar::win32 {

struct FanotifyCalls {
    int (*init)(unsigned flags, unsigned eventFlags);
    int (*mark)(int fd, unsigned flags, std::uint64_t mask, int dirFd, const char* path);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
};

/// The calls in force. Tests replace them before a watch starts and put the real ones back
/// after it has stopped; nothing else changes them.
FanotifyCalls& Fanotify();
/// The real system calls.
FanotifyCalls SystemFanotifyCalls();

} // namespace nolvar::win32
