// Opening files and folders to read them without touching their access time: the watcher's
// listings and tests are not uses of the user's files, and on a disk each access-time update
// dirties the inode and costs a journal write for every new file and folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace nolvar::win32 {

/// openat(dirFd, path, flags), with O_NOATIME added to a read-only open where the system allows
/// it: for the process's own files (owner, when the caller knows it), and for others' as long as
/// it has not once been refused (the right to do so, CAP_FOWNER, is missing). A refused O_NOATIME
/// is retried without it, so the open itself never fails for its sake.
int OpenQuietly(int dirFd, const char* path, int flags, std::optional<uid_t> owner = {});

/// OpenQuietly for a path below dirFd that may be longer than the system's path limit: past
/// it, each folder on the way is opened in the one before, never through a symbolic link.
int OpenQuietlyBelow(int dirFd, const std::string& path, int flags);

} // namespace nolvar::win32
