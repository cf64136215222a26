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
/// A memory field of /proc/PID/status (VmRSS, VmHWM), in bytes; -1 when it cannot be read.
long StatusBytes(pid_t pid, const char* field);
/// The kernel's unreclaimable slab (SUnreclaim in /proc/meminfo), in bytes; -1 when unknown.
/// Queued change events are allocated there.
long UnreclaimableSlabBytes();
/// Milliseconds between two instants.
double MillisecondsBetween(Clock::time_point from, Clock::time_point to);

} // namespace bench
