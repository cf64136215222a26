#include "platform/posix/inotify/folder_watch.h"

#include "platform/posix/changes/path_parts.h"
#include "platform/posix/inotify/inotify_calls.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>

namespace nolvar::win32 {

namespace {

thread_local bool ownWorkingFolder = false;

} // namespace

bool TakeOwnWorkingFolder() {
    if (!ownWorkingFolder)
        ownWorkingFolder = ::unshare(CLONE_FS) == 0;
    return ownWorkingFolder;
}

int AddWatchOn(int inotifyFd, int folderFd, std::uint32_t mask) {
    // Watching "." after changing to the folder walks no path; /proc/self/fd/N walks four
    // parts and a link, which costs a tenth of arming a folder.
    if (ownWorkingFolder && ::fchdir(folderFd) == 0)
        return Inotify().addWatch(inotifyFd, ".", mask);
    // A thread that shares its working folder, or a folder it may list but not enter.
    return Inotify().addWatch(inotifyFd, DescriptorPath(folderFd).c_str(), mask);
}

} // namespace nolvar::win32
