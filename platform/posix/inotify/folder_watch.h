// Taking an inotify watch on a folder held open, rather than on whatever its path leads to.
#pragma once

#include <cstdint>

namespace nolvar::win32 {

/// Gives the calling thread a working folder of its own, apart from the rest of the process,
/// so that AddWatchOn can reach a folder through "." instead of through /proc. Only for a
/// thread the layer owns: it changes folder with every watch it takes. Returns whether the
/// thread has one (the system may refuse; watches then go through /proc).
bool TakeOwnWorkingFolder();

/// Watches exactly the folder folderFd is open on, whatever renames happen meanwhile.
/// Returns the watch descriptor, or -1 with errno set.
int AddWatchOn(int inotifyFd, int folderFd, std::uint32_t mask);

} // namespace nolvar::win32
