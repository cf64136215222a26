// The interval at which folders that the system's notifications do not fully cover are scanned.
#pragma once

#include <cstdint>
#include <optional>

/// Sets the interval, in seconds (0: no scanning), for the watches started from now on;
/// nullopt keeps the system's default. Where the system's notifications cover every change
/// (on Windows a share's server reports them itself) there is nothing to scan, and it does
/// nothing.
void UseScanInterval(std::optional<std::int64_t> seconds);
