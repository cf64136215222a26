// How notify filters map to inotify masks and inotify events map to file actions.
// Pure functions, so that the mapping can be checked without a filesystem or a thread.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

namespace nolvar::win32 {

/// The filter bits that ReadDirectoryChangesW accepts.
constexpr DWORD kValidNotifyFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
    FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
    FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;

/// Up to two file actions, in the order they are reported.
struct ActionList {
    std::array<DWORD, 2> actions{};
    int count = 0;

    void Add(DWORD action) {
        for (int i = 0; i < count; ++i)
            if (actions[i] == action)
                return;
        actions[count++] = action;
    }
    bool operator==(const ActionList&) const = default;
};

/// The inotify mask to watch every folder with, for a filter and the subtree flag.
std::uint32_t InotifyMaskForFilter(DWORD filter, bool watchSubtree);

/// What one event reports and whether the file counts as being written afterwards.
struct EventActions {
    ActionList actions;
    bool writingAfter = false;
};

/// The actions for one inotify event on a named entry of a watched folder. eventMask carries
/// IN_ISDIR for folders; writing tells whether a write run of this file was already reported
/// (its first IN_MODIFY since it was last closed). IN_MOVED_FROM and IN_MOVED_TO are mapped
/// as halves without a partner (removed / added); pairs are reported through RenameIsReported.
EventActions ActionsForEvent(std::uint32_t eventMask, DWORD filter, bool writing);

/// Whether a rename of a file (or folder) is reported, as actions 4 and 5, under filter.
bool RenameIsReported(bool isFolder, DWORD filter);

/// The actions for an entry found already present in a folder that was just created.
ActionList ActionsForFoundEntry(bool isFolder, DWORD filter);

/// The actions for an entry that a listing after a loss found changed: written, or else
/// added, as far as the filter asks for either.
ActionList ActionsForRelistedEntry(bool isFolder, DWORD filter);

} // namespace nolvar::win32
