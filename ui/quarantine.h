// Moving a suspicious file out of the way into the quarantine folder.
#pragma once

#include <string>

/// How the file may travel.
enum class QuarantineMove {
    RenameWhenPossible, ///< rename within one filesystem, copy across filesystems
    AlwaysCopy,         ///< copy, flush, then remove the original
};

/// Moves the regular file at path into folder under its own name, or with "-N" before its
/// extension when that name is taken; nothing there is ever overwritten. The quarantined file
/// is readable and writable by its owner only. A symbolic link is never followed. Returns the
/// new path. Raises Exception, with the original untouched, when the path is gone, is not a
/// regular file or cannot be moved; when only the removal of the original fails after a
/// complete copy, the copy stays and the message says where.
std::string QuarantineFile(const std::string& path, const std::string& folder,
                           QuarantineMove how = QuarantineMove::RenameWhenPossible);
