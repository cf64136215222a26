#include "platform/posix/fanotify/bind_mounts.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace nolvar::win32 {

std::string UnescapeMountPath(std::string_view field) {
    std::string path;
    path.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool octal = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
                           field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
                           field[i + 3] >= '0' && field[i + 3] <= '7';
        if (!octal) {
            path += field[i];
            continue;
        }
        path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                  (field[i + 3] - '0'));
        i += 3;
    }
    return path;
}

std::vector<BindMount> BindMountsInside(dev_t device, const std::string& rootPath) {
    std::vector<BindMount> mounts;
    if (rootPath.empty())
        return mounts;
    std::ifstream table("/proc/self/mountinfo");
    const std::string below = rootPath == "/" ? "/" : rootPath + "/";
    for (std::string line; std::getline(table, line);) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, numbers, source, point;
        if (!(fields >> id >> parent >> numbers >> source >> point))
            continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2 ||
            makedev(major, minor) != device)
            continue;
        std::string path = UnescapeMountPath(point);
        if (path.size() <= below.size() || !path.starts_with(below))
            continue;
        // Not O_PATH: open_by_handle_at refuses such a descriptor as its mount.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            mounts.push_back({std::move(fd), std::move(path)});
    }
    return mounts;
}

} // namespace nolvar::win32
