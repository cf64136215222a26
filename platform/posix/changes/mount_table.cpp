#include "platform/posix/changes/mount_table.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>

namespace nolvar::win32 {

namespace {

// Filesystems of the kernel's own that no one can write a file into (or, for autofs, that
// stand in for a mount to come, which the table names once it is made): nothing can hide there.
constexpr std::string_view kHoldNoFiles[] = {
    "autofs", "binfmt_misc", "bpf",        "cgroup",    "cgroup2", "configfs", "debugfs",
    "devpts", "efivarfs",    "fusectl",    "hugetlbfs", "mqueue",  "nsfs",     "proc",
    "pstore", "rpc_pipefs",  "securityfs", "selinuxfs", "sysfs",   "tracefs",
};

bool HoldsNoFiles(std::string_view type) {
    return std::find(std::begin(kHoldNoFiles), std::end(kHoldNoFiles), type) !=
           std::end(kHoldNoFiles);
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

std::string Unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::string_view NextField(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// id, parent id, major:minor, root, mount point, options, optional fields ended by "-", then
// the type, the source and the filesystem's own options.
bool ParseLine(std::string_view line, MountLine& mount) {
    const std::string id(NextField(line));
    NextField(line); // the parent's id
    const std::string numbers(NextField(line));
    NextField(line); // the root of the mount within its filesystem
    const std::string_view point = NextField(line);
    unsigned major = 0, minor = 0;
    if (id.empty() || point.empty() || std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2)
        return false;
    for (std::string_view field = NextField(line); field != "-"; field = NextField(line))
        if (field.empty())
            return false;
    mount.id = std::strtoull(id.c_str(), nullptr, 10);
    mount.device = makedev(major, minor);
    mount.point = Unescape(point);
    mount.type = Unescape(NextField(line));
    mount.source = Unescape(NextField(line));
    return true;
}

} // namespace

std::vector<MountLine> ParseMountTable(std::string_view table) {
    std::vector<MountLine> mounts;
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        MountLine mount;
        if (ParseLine(table.substr(0, end), mount))
            mounts.push_back(std::move(mount));
        table.remove_prefix(std::min(end + 1, table.size()));
    }
    return mounts;
}

std::string ReadMountTable(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return text;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> OtherFilesystemsBelow(const std::vector<MountLine>& mounts, dev_t device,
                                               const std::string& rootPath, bool holdingNoFiles) {
    struct Below {
        std::string path;
        bool holdsNoFiles;
    };
    std::vector<Below> below;
    std::vector<std::string> topmost;
    if (rootPath.empty())
        return topmost;
    const std::string prefix = rootPath == "/" ? "/" : rootPath + "/";
    for (const MountLine& mount : mounts) {
        if (mount.device != device && mount.point.size() > prefix.size() &&
            mount.point.starts_with(prefix))
            below.push_back({mount.point.substr(prefix.size()), HoldsNoFiles(mount.type)});
    }
    // Shortest first, so that every folder that holds another comes before it.
    std::sort(below.begin(), below.end(), [](const Below& a, const Below& b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });
    std::set<std::string> kept;
    for (Below& mount : below) {
        const std::string& path = mount.path;
        bool inside = kept.count(path) > 0;
        for (std::size_t slash = path.find('/'); !inside && slash != std::string::npos;
             slash = path.find('/', slash + 1))
            inside = kept.count(path.substr(0, slash)) > 0;
        if (inside)
            continue;
        kept.insert(path);
        if (mount.holdsNoFiles == holdingNoFiles)
            topmost.push_back(std::move(mount.path));
    }
    return topmost;
}

} // namespace nolvar::win32
