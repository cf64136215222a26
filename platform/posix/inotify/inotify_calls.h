// The inotify calls of the change service, behind one seam so that tests can make them fail
// the ways a test cannot cause for real: a queue overflow, a descriptor that dies, a re-arm
// that cannot get a descriptor, a watch limit reached on one folder.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace nolvar::win32 {

struct InotifyCalls {
    int (*init)(int flags);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    int (*addWatch)(int fd, const char* path, std::uint32_t mask);
};

/// The calls in force. Tests replace them before a watch starts and put the real ones back
/// after it has stopped; nothing else changes them.
InotifyCalls& Inotify();
/// The real system calls.
InotifyCalls SystemInotifyCalls();

} // namespace nolvar::win32
