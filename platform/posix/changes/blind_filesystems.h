// Which filesystems let changes through that no change notification announces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolvar::win32 {

/// The kernel reports only the changes that pass through this machine's own kernel. On a
/// network or cluster filesystem, another machine writes without it; on a filesystem served
/// by a program (FUSE), that program, or whoever writes into what it serves, does. Such a
/// tree is watched "successfully" and still misses those changes, so it is also scanned.
///
/// magic: the statfs f_type; mountType: the mount's type as the mount table names it ("nfs4",
/// "fuse.sshfs", "fuseblk"; empty when unknown), which tells the programs behind FUSE apart.
/// Returns why changes made elsewhere can be missed, or nothing when every change is seen.
std::optional<std::string_view> BlindReason(unsigned long magic, std::string_view mountType);

/// The mount that holds a folder, as the mount table describes it.
struct MountEntry {
    std::string type;   ///< "nfs4", "fuse.sshfs", "fuse" ...
    std::string source; ///< "server:/export", "/srv/backing" ...
};

/// The entry of the mount with the given id in a mount table's text (/proc/self/mountinfo).
std::optional<MountEntry> FindMountEntry(std::string_view mountTable, std::uint64_t mountId);

/// The blind filesystem a folder is on: its mount's type and why changes made elsewhere can
/// be missed there, or nothing when the kernel sees every change (or the folder's filesystem
/// cannot be told).
struct BlindFilesystem {
    std::string type;
    std::string source;
    std::string_view reason;
};
std::optional<BlindFilesystem> BlindFilesystemOf(int folderFd);

} // namespace nolvar::win32
