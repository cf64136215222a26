// Quarantining a file without stopping the window: the move runs on a worker thread while
// the event loop goes on, with a progress dialog when a large file has to be copied.
#pragma once

#include "rtl/file_routines.h"

#include <cstdint>
#include <string>

/// A copy of at least this many bytes shows the progress dialog.
inline constexpr std::uint64_t QuarantineProgressBytes = 4 * 1024 * 1024;

/// QuarantineFile(path, folder) on a worker thread, refusing any file but tested (when given).
/// Until it is done the main thread keeps running its event loop (watchers' hand-overs, repaints)
/// but takes no user input, except for the progress dialog's Cancel once a large copy is under way.
/// Returns the new path; raises what QuarantineFile raises.
std::string QuarantineInBackground(const std::string& path, const std::string& folder,
                                   const TFileStatus* tested = nullptr);
