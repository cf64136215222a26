// Figures about this process and its children, read from the kernel.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace bench {

using Clock = std::chrono::steady_clock;

/// User plus system CPU time of every thread of this process, in seconds.
double ProcessCpuSeconds();
/// User plus system CPU time of another process, in seconds (clock-tick resolution); -1 when
/// it cannot be read.
double ChildCpuSeconds(pid_t pid);
/// Resident memory of this process, in bytes.
long ResidentBytes();
/// Milliseconds between two instants.
double MillisecondsBetween(Clock::time_point from, Clock::time_point to);

} // namespace bench
