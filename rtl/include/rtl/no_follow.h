// Reaching a file through its folders without following any symbolic link, and acting on names
// relative to a folder held open: a folder that another user swaps for a link between two steps
// is refused instead of followed, and a rename or removal lands in the folder that was checked.
#pragma once

#include "rtl/file_routines.h"

#include <string>
#include <system_error>

/// A folder held open, with the path it was reached by (for messages, and for the systems that
/// can act on names only by path, where the open handle keeps the folder from being moved).
struct THeldFolder {
    TFileHandle Handle;
    std::string Path;
    explicit operator bool() const { return static_cast<bool>(Handle); }
};

/// Opens the folder holding path's last name, walking down from the root (or the current folder
/// for a relative path) without following any link, whatever the path's length; name gets the
/// last name. A link on the way fails with too_many_symbolic_link_levels.
THeldFolder OpenParentNoFollow(const std::string& path, std::string& name, std::error_code& error);
/// Opens the folder path itself the same way; a link at its end is refused too.
THeldFolder OpenFolderNoFollow(const std::string& path, std::error_code& error);
/// Opens name in folder as how asks, never through a link at name (Read acts as ReadNoLink).
TFileHandle FileOpenAt(const THeldFolder& folder, const std::string& name, TFileOpen how,
                       std::error_code& error);
/// Opens path as how asks with no link followed anywhere on it: OpenParentNoFollow, FileOpenAt.
TFileHandle FileOpenNoFollow(const std::string& path, TFileOpen how, std::error_code& error);
/// What stands at name in folder; a link is described, not followed.
std::error_code FileStatusAt(const THeldFolder& folder, const std::string& name,
                             TFileStatus& status);
/// Renames fromName in from to toName in to, refusing (file_exists) a taken name; across
/// filesystems it fails as RenameFileNoReplace does.
std::error_code RenameAtNoReplace(const THeldFolder& from, const std::string& fromName,
                                  const THeldFolder& to, const std::string& toName);
/// Removes the name in folder (a link itself, not what it leads to).
std::error_code RemoveFileAt(const THeldFolder& folder, const std::string& name);
/// Puts the folder's entries on the disk; best effort.
void FolderFlush(const THeldFolder& folder);
