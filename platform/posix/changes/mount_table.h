// This process's mount table (/proc/self/mountinfo), read and parsed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nolvar::win32 {

/// One mount as the table lists it, its fields with the table's octal escapes ("\040" for a
/// blank) undone.
struct MountLine {
    std::uint64_t id = 0;
    dev_t device = 0;
    std::string point;  ///< where it is mounted, as this process sees it
    std::string type;   ///< "ext4", "nfs4", "fuse.sshfs", "fuse" ...
    std::string source; ///< "/dev/sda1", "server:/export" ...
};

/// Every well-formed line of a mount table's text.
std::vector<MountLine> ParseMountTable(std::string_view table);

/// The whole text of the table open on fd, read from its start; "" when it cannot be read.
std::string ReadMountTable(int fd);

/// The mount points of filesystems other than device strictly below rootPath (the watched
/// folder's path as the kernel names it), relative to it, that may hold files, or with
/// holdingNoFiles those of the kernel's own filesystems that hold no files anyone writes
/// (proc, sysfs, cgroup, devpts ...). A mount point below another of them is left out: nothing
/// below the first is watched either way.
std::vector<std::string> OtherFilesystemsBelow(const std::vector<MountLine>& mounts, dev_t device,
                                               const std::string& rootPath,
                                               bool holdingNoFiles = false);

} // namespace nolvar::win32
