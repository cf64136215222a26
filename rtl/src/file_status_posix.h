// What the POSIX file routines share: the open flags for each way of opening, and the status
// of a file as the run-time describes it.
#pragma once

#include "rtl/file_routines.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace rtl_posix {

/// Readable and writable by the owner alone: the files name and hold the user's suspects.
inline constexpr mode_t privateFileMode = 0600;

inline int OpenFlags(TFileOpen how) {
    // O_NONBLOCK: opening a FIFO someone put in the file's place must not hang the caller.
    switch (how) {
    case TFileOpen::Read:
        return O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    case TFileOpen::ReadNoLink:
        return O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    case TFileOpen::AppendPrivate:
        return O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    case TFileOpen::CreatePrivate:
        return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC | O_NONBLOCK;
}

inline void Describe(const struct stat& info, TFileStatus& status) {
    status.Device = static_cast<std::uint64_t>(info.st_dev);
    status.Node = static_cast<std::uint64_t>(info.st_ino);
    status.Regular = S_ISREG(info.st_mode);
    status.Directory = S_ISDIR(info.st_mode);
    status.SymbolicLink = S_ISLNK(info.st_mode);
    status.Size = static_cast<std::uint64_t>(info.st_size);
    status.Links = static_cast<std::uint64_t>(info.st_nlink);
    status.Owner = static_cast<std::uint32_t>(info.st_uid);
    status.Mode = static_cast<std::uint32_t>(info.st_mode & 07777);
}

} // namespace rtl_posix
