#include "platform/posix/changes/notify_tables.h"

#include <sys/inotify.h>

namespace nolvar::win32 {

namespace {

constexpr DWORD kWriteFilters = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
constexpr DWORD kAttributeFilters = FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY;

DWORD NameFilterFor(bool isFolder) {
    return isFolder ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
}

} // namespace

std::uint32_t InotifyMaskForFilter(DWORD filter, bool watchSubtree) {
    // IN_EXCL_UNLINK: a file that was deleted while still open is no longer in the tree, and
    // Windows does not report writes to it either.
    std::uint32_t mask = IN_ONLYDIR | IN_EXCL_UNLINK;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (filter & kAttributeFilters)
        mask |= IN_ATTRIB;
    // A file deleted or moved away while being written never sends its IN_CLOSE_WRITE here,
    // so those events end its write run.
    if (filter & kWriteFilters)
        mask |= IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM;
    if (filter & FILE_NOTIFY_CHANGE_CREATION)
        mask |= IN_CREATE;
    // Folders that appear (created or moved in) need watches of their own, and folders that
    // leave the tree must drop theirs. A folder's own move event tells which folder a rename
    // moved.
    if (watchSubtree)
        mask |= IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;
    // FILE_NOTIFY_CHANGE_LAST_ACCESS maps to nothing: IN_ACCESS fires on every read, so a
    // watcher that reads the files it is told about would report its own reads forever.
    return mask;
}

EventActions ActionsForEvent(std::uint32_t eventMask, DWORD filter, bool writing) {
    const bool isFolder = eventMask & IN_ISDIR;
    const bool nameFilter = filter & NameFilterFor(isFolder);
    EventActions result;
    result.writingAfter = writing;

    if (eventMask & IN_CREATE) {
        if (nameFilter)
            result.actions.Add(FILE_ACTION_ADDED);
        if (filter & FILE_NOTIFY_CHANGE_CREATION)
            result.actions.Add(FILE_ACTION_MODIFIED);
        result.writingAfter = false;
    } else if (eventMask & (IN_DELETE | IN_MOVED_FROM)) {
        if (nameFilter)
            result.actions.Add(FILE_ACTION_REMOVED);
        result.writingAfter = false;
    } else if (eventMask & IN_MOVED_TO) {
        if (nameFilter)
            result.actions.Add(FILE_ACTION_ADDED);
        result.writingAfter = false;
    } else if (eventMask & IN_MODIFY) {
        // One entry when the content starts changing; the writes after it add none until the
        // writer closes the file.
        if (!writing && (filter & kWriteFilters))
            result.actions.Add(FILE_ACTION_MODIFIED);
        result.writingAfter = true;
    } else if (eventMask & IN_CLOSE_WRITE) {
        // A close after writing changes the last-write time; with SIZE alone only a close that
        // ends a write run can have changed the size.
        if ((filter & FILE_NOTIFY_CHANGE_LAST_WRITE) ||
            ((filter & FILE_NOTIFY_CHANGE_SIZE) && writing))
            result.actions.Add(FILE_ACTION_MODIFIED);
        result.writingAfter = false;
    } else if (eventMask & IN_ATTRIB) {
        if (filter & kAttributeFilters)
            result.actions.Add(FILE_ACTION_MODIFIED);
    }
    return result;
}

bool RenameIsReported(bool isFolder, DWORD filter) {
    return filter & NameFilterFor(isFolder);
}

ActionList ActionsForFoundEntry(bool isFolder, DWORD filter) {
    ActionList actions;
    if (filter & NameFilterFor(isFolder))
        actions.Add(FILE_ACTION_ADDED);
    // A file already written into a brand-new folder: its writes may all have happened before
    // the folder's watch existed, so they are reported here.
    if (!isFolder && (filter & kWriteFilters))
        actions.Add(FILE_ACTION_MODIFIED);
    if (filter & FILE_NOTIFY_CHANGE_CREATION)
        actions.Add(FILE_ACTION_MODIFIED);
    return actions;
}

ActionList ActionsForRelistedEntry(bool isFolder, DWORD filter) {
    ActionList actions;
    if (!isFolder && (filter & kWriteFilters))
        actions.Add(FILE_ACTION_MODIFIED);
    else if (filter & NameFilterFor(isFolder))
        actions.Add(FILE_ACTION_ADDED);
    return actions;
}

} // namespace nolvar::win32
