// What a folder handle's change session is made of and asked for.
#pragma once

#include <windows.h>

#include "platform/posix/unique_fd.h"
#include "platform/posix/win32/completion_port.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace nolvar::win32 {

/// What the first request fixes for the life of the handle.
struct WatchSettings {
    DWORD filter;
    bool subtree;
};

/// The watched folder: its descriptor (owned from now on), its filesystem, and the absolute
/// path it was opened by, which must keep naming it for the reported paths to be right.
struct WatchedRoot {
    UniqueFd fd;
    dev_t device;
    ino_t inode;
    std::string path;
};

/// Whether root.path still leads to the folder that was opened (always, when the path is
/// unknown): one statx, taken after each batch of events.
bool StandsAtItsPath(const WatchedRoot& root);

/// One ReadDirectoryChangesW request waiting for changes.
struct ChangeRequest {
    void* buffer;
    DWORD length;
    OVERLAPPED* overlapped;
    std::weak_ptr<CompletionPort> port;
    ULONG_PTR key;
    /// The room its completion takes in the port, reserved when the request was accepted.
    CompletionPort::Reserved completion = CompletionPort::Reserve();
};

} // namespace nolvar::win32
