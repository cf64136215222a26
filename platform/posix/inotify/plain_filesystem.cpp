#include "platform/posix/inotify/plain_filesystem.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace nolvar::win32 {

namespace {

constexpr std::int64_t kRecheckNs = 1'000'000;

// Local filesystems that give a folder's listing entry the inode number of its stat(), and
// have no folders on another device that are not mounts (as subvolumes are elsewhere).
bool ListsTrueInodes(int folderFd) {
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

PlainFilesystem::PlainFilesystem(int folderFd) {
    struct statx st {};
    if (::statx(folderFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &st) != 0 ||
        !(st.stx_mask & STATX_MNT_ID) || !ListsTrueInodes(folderFd))
        return;
    mountId_ = st.stx_mnt_id;
    eligible_ = true;
}

bool PlainFilesystem::IsPlain() {
    if (!eligible_)
        return false;
    const std::int64_t now = MonotonicNs();
    // Read when first asked, not when the watch starts: a watch of a single folder never asks.
    if (!mountTable_) {
        mountTable_.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        eligible_ = static_cast<bool>(mountTable_);
        checkedNs_ = now;
        if (eligible_)
            ReadMountTable();
        return plain_;
    }
    if (now - checkedNs_ < kRecheckNs)
        return plain_;
    checkedNs_ = now;
    pollfd table = {mountTable_.get(), POLLPRI, 0};
    if (::poll(&table, 1, 0) < 0) {
        checkedNs_ = 0; // asked again next time
        return false;
    }
    // POLLPRI (with POLLERR) comes once for every change of the mount table.
    if (table.revents & (POLLPRI | POLLERR))
        ReadMountTable();
    return plain_;
}

// Each line of the table begins with the mount's id and the id of the mount it is on. A table
// that cannot be read says nothing: the folders are looked at.
void PlainFilesystem::ReadMountTable() {
    plain_ = false;
    if (::lseek(mountTable_.get(), 0, SEEK_SET) != 0)
        return;
    std::string table;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(mountTable_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        if (n == 0)
            break;
        table.append(chunk, static_cast<std::size_t>(n));
    }
    for (std::size_t line = 0; line < table.size();) {
        char* end = nullptr;
        const unsigned long long id = std::strtoull(table.c_str() + line, &end, 10);
        const unsigned long long parent = std::strtoull(end, &end, 10);
        if (parent == mountId_ && id != mountId_)
            return;
        const std::size_t next = table.find('\n', line);
        line = next == std::string::npos ? table.size() : next + 1;
    }
    plain_ = true;
}

} // namespace nolvar::win32
