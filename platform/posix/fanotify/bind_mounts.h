// The bind mounts that show folders of the watched filesystem inside the watched tree.
#pragma once

#include "platform/posix/unique_fd.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace nolvar::win32 {

/// A mount of the watched filesystem whose mount point lies inside the watched tree: what is
/// written below its source, wherever that is, shows in the tree under the mount point.
struct BindMount {
    UniqueFd fd;       ///< the mount point, opened through the mount
    std::string point; ///< its path as the kernel names it
};

/// The mounts of device (other than the one the root itself is on) whose mount points lie
/// strictly below rootPath, as this process's mount table lists them now.
std::vector<BindMount> BindMountsInside(dev_t device, const std::string& rootPath);

} // namespace nolvar::win32
