// Moving a suspicious file out of the way into the quarantine folder.
#pragma once

#include "rtl/file_routines.h"

#include <atomic>
#include <cstdint>
#include <string>

/// How the file may travel.
enum class QuarantineMove {
    RenameWhenPossible, ///< rename within one filesystem, copy across filesystems
    AlwaysCopy,         ///< copy, flush, then remove the original
};

/// How far a copy has come, read by another thread; and the user's wish to cancel it.
struct QuarantineProgress {
    std::atomic<std::uint64_t> copied{0};
    std::atomic<std::uint64_t> total{0}; ///< set once a copy begins (a rename copies nothing)
    std::atomic<bool> cancelled{false};
};

/// Moves the regular file at path into folder under its own name, or with "-N" before its
/// extension when that name is taken; nothing there is ever overwritten. Both are reached from
/// the root down without following any link, and the file is moved relative to the folders so
/// reached. The quarantined file is readable and writable by its owner only; a file whose mode
/// cannot be changed (someone else's) is replaced there by a copy of the user's, and a file with
/// other names (hard links) is copied and only this name removed, leaving the others as they
/// are. Returns the new path. Raises Exception, with the original untouched and nothing left in
/// folder, when a link stands on the way, the path is gone, is not a regular file, is not the
/// file tested (when given), cannot be moved or removed, or the copy is cancelled.
std::string QuarantineFile(const std::string& path, const std::string& folder,
                           QuarantineMove how = QuarantineMove::RenameWhenPossible,
                           QuarantineProgress* progress = nullptr,
                           const TFileStatus* tested = nullptr);
