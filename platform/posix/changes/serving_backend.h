// Which kernel interface serves a watched folder: the one question about the change layer's
// inner workings that a program above it may ask, to tell its user.
#pragma once

#include <sys/types.h>

#include <optional>

namespace nolvar::win32 {

enum class ChangeBackend {
    Inotify, ///< one watch per folder, for any process
    Fanotify ///< one mark for the whole filesystem, for a process that holds CAP_SYS_ADMIN
};

/// The backend that serves the latest session started on the folder (device, inode) in this
/// process, if any: the console program says it once the folder is armed.
std::optional<ChangeBackend> ChangeBackendServing(dev_t device, ino_t inode);

/// "inotify" or "fanotify".
const char* ChangeBackendName(ChangeBackend backend);

} // namespace nolvar::win32
