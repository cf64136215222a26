// How often the trees that no notification fully covers are scanned, and what the user is told.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nolvar::win32 {

/// Seconds between two scans of a tree on a blind filesystem when nothing sets it. One scan of
/// 100,000 files through a local FUSE mount costs about 0.9 s of processor time here and 1.3 s
/// more in the program behind the mount (2 s on a busy two-core machine): once a minute keeps
/// both under 4% of one core at that size, and a file is found half a minute after it arrives
/// on average.
constexpr std::int64_t kDefaultScanIntervalSeconds = 60;

/// The interval of the sessions started from now on, in seconds (0: no scanning). Unless set
/// with SetScanInterval, the environment variable NOLVAR_SCAN_INTERVAL gives it (a whole
/// number of seconds), else the default.
std::int64_t ScanIntervalSeconds();
/// Sets the interval before the environment; nullopt gives the choice back to it. The console
/// program's --scan-interval sets it.
void SetScanInterval(std::optional<std::int64_t> seconds);

/// How long one piece of a scan may take before its filesystem counts as not answering.
std::int64_t ScanStallSeconds();
/// For the tests: a shorter bound than the default (nullopt restores it).
void SetScanStallBound(std::optional<std::int64_t> seconds);

/// The warnings a blind tree brings, as the codes of request completions. They carry the
/// flag that sets an application's own codes apart from the system's.
constexpr DWORD ERROR_CHANGES_FOUND_BY_SCANNING = 0x20000000 | 0x4E01;
constexpr DWORD ERROR_SCAN_NOT_ANSWERED = 0x20000000 | 0x4E02;

/// The text of one of those codes, as the system's message table gives its own (a sentence
/// ending with ".\r\n"), or "" for any other code.
std::string ScanWarningText(DWORD code);

} // namespace nolvar::win32
