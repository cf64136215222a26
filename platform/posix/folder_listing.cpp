#include "platform/posix/folder_listing.h"

#include "platform/posix/quiet_open.h"
#include "platform/posix/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>

namespace nolvar::win32 {

namespace {

constexpr std::size_t kDirentBufferSize = 32 * 1024;

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string Join(const std::string& parent, const char* name) {
    return parent.empty() ? std::string(name) : parent + '/' + name;
}

std::int64_t CtimeNs(const struct statx& st) {
    return static_cast<std::int64_t>(st.stx_ctime.tv_sec) * 1'000'000'000 + st.stx_ctime.tv_nsec;
}

} // namespace

int ListChanged(int rootFd, dev_t device, const std::string& relativePath, ListingRule rule,
                bool recursive, std::vector<FoundEntry>& found) {
    const bool everything = rule.changedSince == ListingRule::kEverything;
    std::vector<char> buffer(kDirentBufferSize);
    std::vector<std::string> pending{relativePath};
    bool first = true;
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        // O_NOFOLLOW: a symbolic link that replaced a folder is never entered.
        UniqueFd fd(OpenQuietly(rootFd, folder.empty() ? "." : folder.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            if (first)
                return errno;
            continue;
        }
        first = false;
        if (st.st_dev != device)
            continue; // another filesystem mounted inside the tree
        for (;;) {
            const ssize_t n = ::getdents64(fd.get(), buffer.data(), buffer.size());
            if (n <= 0)
                break;
            for (ssize_t offset = 0; offset < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
                offset += entry->d_reclen;
                if (IsDotOrDotDot(entry->d_name))
                    continue;
                bool isFolder = entry->d_type == DT_DIR;
                bool changed = everything;
                if (entry->d_type == DT_UNKNOWN || !everything) {
                    struct statx look {};
                    if (::statx(fd.get(), entry->d_name,
                                AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                                STATX_TYPE | STATX_CTIME, &look) != 0)
                        continue; // gone meanwhile
                    isFolder = S_ISDIR(look.stx_mode);
                    changed = everything || CtimeNs(look) >= rule.changedSince;
                    if (isFolder && makedev(look.stx_dev_major, look.stx_dev_minor) != device)
                        continue;
                }
                if (!isFolder && !changed)
                    continue;
                std::string childPath = Join(folder, entry->d_name);
                if (changed)
                    found.push_back({childPath, isFolder, -1});
                if (isFolder && recursive)
                    pending.push_back(std::move(childPath));
            }
        }
    }
    return 0;
}

} // namespace nolvar::win32
