// The changes a kernel source hands to the engine.
#pragma once

#include <windows.h>

#include "platform/posix/changes/notify_tables.h"

#include <string>
#include <string_view>
#include <vector>

namespace nolvar::win32 {

/// One change entry, its name relative to the watched folder in UTF-16.
struct DecodedChange {
    DWORD action;
    std::u16string name;
};

/// Appends one entry per action for the path (relative to the watched folder, UTF-8).
void AppendChanges(const ActionList& actions, std::string_view relativePath,
                   std::vector<DecodedChange>& out);

} // namespace nolvar::win32
