// What the programs ask the watcher for, and what each record it delivers means to them. The
// window, the console program and the benchmark all decide through this one rule.
#pragma once

#include <windows.h>

#include <cstdint>

/// Last-write changes, and file names too: most executables arrive under a temporary name and
/// are renamed into place (downloads, package managers, rsync), so the new name must be
/// reported and tested as well. Folder names too: a folder renamed in the tree (a staging
/// folder moved into place) carries its listed files to new paths without an entry for any
/// of them, and only its own rename tells where they went.
inline constexpr DWORD WatchFilter =
    FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

enum class RecordMeaning {
    Ignore,      ///< nothing to test: the old name of a rename, or an unknown action
    TestPath,    ///< Directory + FileName names a file that may now carry the header
    ChangesLost, ///< the empty notification: some changes were lost (the layer rescans)
};

/// The meaning of a record's action code.
constexpr RecordMeaning MeaningOf(std::int32_t action) {
    switch (action) {
    case 0:
        return RecordMeaning::ChangesLost;
    case FILE_ACTION_ADDED:            // created, linked or moved into the tree
    case FILE_ACTION_REMOVED:          // tested as ever: the open fails when the file is gone
    case FILE_ACTION_MODIFIED:         // written
    case FILE_ACTION_RENAMED_NEW_NAME: // renamed into place: the content now has this name
        return RecordMeaning::TestPath;
    default:
        return RecordMeaning::Ignore;
    }
}
