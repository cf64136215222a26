#include "platform/posix/changes/path_parts.h"

#include <limits.h>
#include <unistd.h>

namespace nolvar::win32 {

std::string JoinPath(std::string_view parent, std::string_view name) {
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent);
    if (!parent.empty())
        path += '/';
    path.append(name);
    return path;
}

std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::optional<std::string> KernelPathOf(int fd) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(DescriptorPath(fd).c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

} // namespace nolvar::win32
