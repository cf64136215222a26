// One measured run of a workload against one subject.
#pragma once

#include "bench/subject.h"
#include "bench/workload_plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

/// The figures of one writer workload (burst, newdirs) against one subject.
struct WorkloadFigures {
    std::string workload;
    std::string subject;
    std::size_t expected = 0;
    std::size_t found = 0;
    std::size_t falseHits = 0;
    std::uint64_t changes = 0;
    std::uint64_t overflows = 0;
    bool countsChanges = true;
    double cpuSeconds = 0;
    /// From the writer's start to the last expected hit.
    double lastHitMs = 0;
    /// From the writer's end to the last expected hit (negative: before the writer ended).
    double tailMs = 0;
    double writerMs = 0;
    /// From each executable's close to its report: median, 99th percentile, largest.
    double latencyP50Ms = 0;
    double latencyP99Ms = 0;
    double latencyMaxMs = 0;
    std::size_t Missed() const { return expected - found; }
};

/// The figures of arming one subject on a pre-built tree.
struct TreeFigures {
    std::string subject;
    std::size_t folders = 0;
    double armedMs = 0;
    double firstChangeMs = 0;
    double residentBytesPerFolder = 0;
    bool found = false;
};

/// One subject's figures from every round of a workload, in round order.
using WorkloadRounds = std::vector<WorkloadFigures>;
using TreeRounds = std::vector<TreeFigures>;

/// How the writer process is told what to write.
struct WriterOrder {
    std::string workload;
    std::uint64_t seed = 0;
    int count = 0;
    /// The kernel's queue of inotify events during the run; 0 leaves the machine's setting.
    int queueLimit = 0;
};

WorkloadPlan PlanFor(const WriterOrder& order);

/// Builds the plan's existing folders under root, arms the subject, lets a separate writer
/// process run the plan, and collects what the subject reported. Leaves root in place; the
/// writer leaves the time of each step in timesFile.
WorkloadFigures RunWorkload(Subject& subject, const WriterOrder& order, const std::string& root,
                            const std::string& timesFile, int quietMs);

/// The writer process's side: runs the plan under root and writes each step's time to
/// timesFile, one number (steady-clock ns) per line.
void WriteWorkload(const WriterOrder& order, const std::string& root, const std::string& timesFile);

/// Arms the subject on the tree at root, then writes one executable into its last folder.
TreeFigures RunBigTree(Subject& subject, const std::string& root,
                       const std::vector<std::string>& folders, int quietMs);
/// Arms the subject on root, then writes one executable into probeFolder (below root); the
/// resident figure is the whole growth, for one folder.
TreeFigures RunArmed(Subject& subject, const std::string& root, const std::string& probeFolder,
                     int quietMs);

} // namespace bench
