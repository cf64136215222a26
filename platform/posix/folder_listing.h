// Lists a folder tree for the files that changed since a moment, without watching it.
#pragma once

#include "platform/posix/watch_tree.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace nolvar::win32 {

/// Appends to found every file and folder below relativePath ("" for the root itself) that
/// passes rule, descending (when recursive) into every folder on device. Symbolic links are never
/// followed, and a folder that vanishes meanwhile is skipped: its own events tell the rest. Returns
/// 0, or the errno that kept the starting folder from being listed.
int ListChanged(int rootFd, dev_t device, const std::string& relativePath, ListingRule rule,
                bool recursive, std::vector<FoundEntry>& found);

} // namespace nolvar::win32
