#include "platform/posix/fanotify/bind_mounts.h"

#include "platform/posix/changes/mount_table.h"

#include <fcntl.h>

namespace nolvar::win32 {

std::vector<BindMount> BindMountsInside(dev_t device, const std::string& rootPath) {
    std::vector<BindMount> mounts;
    if (rootPath.empty())
        return mounts;
    const UniqueFd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table)
        return mounts;
    const std::string below = rootPath == "/" ? "/" : rootPath + "/";
    for (MountLine& line : ParseMountTable(ReadMountTable(table.get()))) {
        if (line.device != device || line.point.size() <= below.size() ||
            !line.point.starts_with(below))
            continue;
        // Not O_PATH: open_by_handle_at refuses such a descriptor as its mount.
        UniqueFd fd(::open(line.point.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            mounts.push_back({std::move(fd), std::move(line.point)});
    }
    return mounts;
}

} // namespace nolvar::win32
