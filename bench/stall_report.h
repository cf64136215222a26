// Printing the stall workload's rows and holding them against their targets.
#pragma once

#include "bench/stall_run.h"

#include <vector>

namespace bench {

/// The targets a stall run must meet.
struct StallTargets {
    static constexpr double kMostLinesPerHit = 2;
    static constexpr double kIdleWithinMs = 5000;
    /// The console program's whole resident memory at its peak.
    static constexpr long kPeakResidentBytes = 64L << 20;
    /// What one queued event costs the kernel at most with the short names of the workload:
    /// the event, its folder's and file's handles and the name, in one allocation.
    static constexpr long kQueuedEventBytes = 256;
};

/// Prints every run, a row each, the control's first in each round; then every target missed.
void PrintStall(const StallOrder& order, const std::vector<StallFigures>& rows);

} // namespace bench
