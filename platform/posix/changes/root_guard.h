// Watches the folder that holds the watched one, for nothing but names coming and going there.
#pragma once

#include "platform/posix/unique_fd.h"

#include <string>

namespace nolvar::win32 {

/// A watched folder that is deleted, moved away or replaced by a link pointed elsewhere sends
/// no event of its own, in the tree or on the filesystem's mark, while it is held open; yet the
/// caller must be told that its paths are wrong. Renaming or removing an entry of the folder
/// above it does show here, so the session looks at the watched folder's path again then.
class RootGuard {
  public:
    /// path: the watched folder's path as it was opened. Without a folder above it (the root of
    /// the system) or when the system gives no descriptor, the guard is idle: the session still
    /// looks at the path after every batch of events.
    explicit RootGuard(const std::string& path);

    /// The descriptor to wait on, -1 when idle.
    int Descriptor() const { return fd_ ? fd_.get() : -1; }
    /// Drops the events that woke the reader.
    void Consume();

  private:
    UniqueFd fd_;
};

/// The folder that holds path, or "" for the root of the system and for a path whose last part
/// is "." or "..", which names no entry of the folder before it.
std::string ParentOf(const std::string& path);

} // namespace nolvar::win32
