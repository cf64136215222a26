// Printing the figures, each subject against the baseline of the same run.
#pragma once

#include "bench/runner.h"

#include <vector>

namespace bench {

/// Prints the rows of one workload; the row of the subject named "baseline" is the reference.
void PrintWorkload(const std::vector<WorkloadFigures>& rows);
void PrintBigTree(const std::vector<TreeFigures>& rows);
/// CPU per examined change (from the burst rows) and memory per watched folder (from the
/// largest tree).
void PrintCost(const std::vector<WorkloadFigures>& burst,
               const std::vector<TreeFigures>& largestTree);

} // namespace bench
