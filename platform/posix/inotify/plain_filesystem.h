// Whether the folders of a tree may be opened without being looked at first.
#pragma once

#include "platform/posix/unique_fd.h"

#include <cstdint>

namespace nolvar::win32 {

/// A folder's filesystem is plain when it is a local one whose listings give each folder the
/// inode number stat() gives, and nothing is mounted anywhere on it: then no folder of it is a
/// mount point or an automount trigger, which is what looking before opening guards against.
/// Renames cannot bring a mount point in from elsewhere, as they never cross filesystems.
///
/// The mount table is read again when the kernel says it changed, which is asked at most once
/// a millisecond: a mount made since is met by the checks after the open, as one made between
/// a look and the open would be.
class PlainFilesystem {
  public:
    /// folderFd: a folder of the filesystem (borrowed for the call only).
    explicit PlainFilesystem(int folderFd);

    bool IsPlain();

  private:
    void ReadMountTable();

    bool eligible_ = false; // of a kind whose listings can be trusted, its mounts readable
    std::uint64_t mountId_ = 0;
    UniqueFd mountTable_;
    bool plain_ = false;
    std::int64_t checkedNs_ = 0;
};

} // namespace nolvar::win32
