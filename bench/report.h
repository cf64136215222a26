// Printing the figures, each subject against the baseline of the same run.
#pragma once

#include "bench/runner.h"

#include <vector>

namespace bench {

/// Prints one workload, a row per subject; the subject named "baseline" is the reference,
/// round by round.
void PrintWorkload(const std::vector<WorkloadRounds>& subjects);
void PrintBigTree(const std::vector<TreeRounds>& subjects);
/// CPU per examined change (from the burst rows) and memory per watched folder (from the
/// largest tree).
void PrintCost(const std::vector<WorkloadRounds>& burst,
               const std::vector<TreeRounds>& largestTree);

} // namespace bench
