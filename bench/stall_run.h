// The stall workload: a consumer that stops reading the console program's output for a while
// during heavy churn, then reads again.
#pragma once

#include "bench/stall_plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

/// What one stall run does.
struct StallOrder {
    StallCounts counts;
    std::uint64_t seed = 0;
    /// How long the output is left unread, from the writer's start; longer when the writer
    /// takes longer, so that the churn falls inside the stall.
    int stallMs = 0;
    /// Once idle with executables missing, this long without a line ends the run.
    int quietMs = 0;
    /// A program not idle this long after the stall's end is given up on: the run ends.
    int idleGiveUpMs = 30000;
};

/// The figures of one stall run. A run without a program (the control) has the writer's and
/// the kernel's only: what the churn alone costs the kernel.
struct StallFigures {
    std::string subject;
    std::size_t expected = 0;
    std::size_t found = 0;
    std::size_t falseHits = 0;
    std::uint64_t lines = 0;
    std::uint32_t mostLines = 0;
    double writerMs = 0;
    double stallMs = 0;
    /// The program's CPU while its output was not read.
    double cpuStalledMs = 0;
    /// From the stall's end to the start of the first idle window; negative: never idle.
    double idleAfterMs = -1;
    /// The program's CPU from the stall's end to the start of the idle window.
    double cpuToIdleMs = 0;
    /// From the stall's end to the first line of the last executable printed.
    double allPrintedMs = 0;
    long armedRssBytes = 0;
    long peakRssBytes = 0;
    long slabBeforeBytes = 0;
    long slabPeakBytes = 0;
    /// The program's bound on queued kernel events; 0 for the control.
    long queueEvents = 0;

    std::size_t Missed() const { return expected - found; }
    std::size_t DistinctLines() const { return found + falseHits; }
    long SlabGrowth() const { return slabPeakBytes - slabBeforeBytes; }
};

/// A window in which the program counts as idle: this long...
constexpr int kIdleWindowMs = 500;
/// ... with its CPU clock advancing less than this share of it, and no line printed.
constexpr double kIdleCpuShare = 0.01;

/// Runs the console program at program with the change backend forced to backend on a fresh
/// tree at root, its output unread during the churn; with program empty, only the writer.
StallFigures RunStall(const std::string& program, const std::string& backend,
                      const std::string& name, const StallOrder& order, const std::string& root,
                      const std::string& outside);

/// The writer's arguments after its mode word, and the writer process's side: runs them.
std::vector<std::string> StallWriterArguments(const StallOrder& order, const std::string& root,
                                              const std::string& outside);
void RunStallWriter(const std::vector<std::string>& arguments);

} // namespace bench
