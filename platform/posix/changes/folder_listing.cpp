#include "platform/posix/changes/folder_listing.h"

#include "platform/posix/changes/path_parts.h"
#include "platform/posix/changes/quiet_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

namespace nolvar::win32 {

namespace {

constexpr std::size_t kDirentBufferSize = 32 * 1024;

} // namespace

TreeListing::TreeListing(int rootFd, dev_t device, std::string relativePath, ListingRule rule,
                         bool recursive)
    : rootFd_(rootFd), device_(device), rule_(rule),
      recursive_(recursive), pending_{std::move(relativePath)}, buffer_(kDirentBufferSize) {}

bool TreeListing::Next(std::size_t maxEntries, std::vector<FoundEntry>& found,
                       std::size_t maxLooked) {
    const std::size_t start = found.size();
    std::size_t looked = 0;
    while (found.size() - start < maxEntries && looked < maxLooked) {
        if (offset_ < size_) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset_);
            offset_ += entry->d_reclen;
            ++looked;
            Take(*entry, found);
            continue;
        }
        if (fd_) {
            const ssize_t n = ::getdents64(fd_.get(), buffer_.data(), buffer_.size());
            if (n > 0) {
                offset_ = 0;
                size_ = static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && LeavesFolderBlind(errno))
                blindNotes_.Blind(folder_, errno);
            fd_.reset();
        }
        if (!OpenNextFolder())
            return true;
    }
    return false;
}

bool TreeListing::OpenNextFolder() {
    while (!pending_.empty()) {
        folder_ = std::move(pending_.back());
        pending_.pop_back();
        offset_ = size_ = 0;
        // O_NOFOLLOW: a symbolic link that replaced a folder is never entered.
        fd_.reset(OpenQuietlyBelow(rootFd_, folder_.empty() ? "." : folder_,
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (!fd_ || ::fstat(fd_.get(), &st) != 0) {
            const int err = errno;
            if (std::exchange(first_, false)) {
                error_ = err;
                pending_.clear();
                return false;
            }
            if (LeavesFolderBlind(err))
                blindNotes_.Blind(folder_, err);
            fd_.reset();
            continue;
        }
        first_ = false;
        if (st.st_dev == device_)
            return true;
        blindNotes_.Blind(folder_, EXDEV); // another filesystem mounted inside the tree
        fd_.reset();
    }
    return false;
}

void TreeListing::Take(const dirent64& entry, std::vector<FoundEntry>& found) {
    if (IsDotOrDotDot(entry.d_name))
        return;
    const bool everything = rule_.changedSince == ListingRule::kEverything;
    bool isFolder = entry.d_type == DT_DIR;
    bool changed = everything;
    if (entry.d_type == DT_UNKNOWN || !everything) {
        struct statx look {};
        const int sync = rule_.fresh ? AT_STATX_SYNC_AS_STAT : AT_STATX_DONT_SYNC;
        if (::statx(fd_.get(), entry.d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | sync,
                    STATX_TYPE | STATX_CTIME, &look) != 0)
            return; // gone meanwhile
        isFolder = S_ISDIR(look.stx_mode);
        changed = everything || ChangeTimeNs(look) >= rule_.changedSince;
        if (isFolder && makedev(look.stx_dev_major, look.stx_dev_minor) != device_) {
            blindNotes_.Blind(JoinPath(folder_, entry.d_name), EXDEV);
            return;
        }
    }
    if (!isFolder && !changed)
        return;
    std::string childPath = JoinPath(folder_, entry.d_name);
    if (changed)
        found.push_back({childPath, isFolder, -1});
    if (isFolder && recursive_)
        pending_.push_back(std::move(childPath));
}

int ListChanged(int rootFd, dev_t device, const std::string& relativePath, ListingRule rule,
                bool recursive, std::vector<FoundEntry>& found) {
    TreeListing walk(rootFd, device, relativePath, rule, recursive);
    while (!walk.Next(std::numeric_limits<std::size_t>::max(), found)) {
    }
    return walk.Error();
}

} // namespace nolvar::win32
