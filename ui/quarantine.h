// Moving a suspicious file out of the way into the quarantine folder.
#pragma once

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
/// extension when that name is taken; nothing there is ever overwritten. The quarantined file
/// is readable and writable by its owner only; a file whose mode cannot be changed (someone
/// else's) is replaced there by a copy of the user's. A symbolic link is never followed.
/// Returns the new path. Raises Exception, with the original untouched and nothing left in
/// folder, when the path is gone, is not a regular file, cannot be moved or removed, or the
/// copy is cancelled through progress.
std::string QuarantineFile(const std::string& path, const std::string& folder,
                           QuarantineMove how = QuarantineMove::RenameWhenPossible,
                           QuarantineProgress* progress = nullptr);
