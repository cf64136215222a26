#include "platform/posix/changes/change_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace nolvar::win32 {

bool StandsAtItsPath(const WatchedRoot& root) {
    if (root.path.empty())
        return true;
    struct statx st {};
    if (::statx(AT_FDCWD, root.path.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &st) != 0)
        return false;
    return st.stx_ino == root.inode && makedev(st.stx_dev_major, st.stx_dev_minor) == root.device;
}

} // namespace nolvar::win32
