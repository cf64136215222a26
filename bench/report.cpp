#include "bench/report.h"

#include <cstdio>

namespace bench {

namespace {

template <class Row> const Row* BaselineOf(const std::vector<Row>& rows) {
    for (const Row& row : rows)
        if (row.subject == "baseline")
            return &row;
    return nullptr;
}

double Ratio(double value, double reference) {
    return reference > 0 ? value / reference : 0;
}

} // namespace

void PrintWorkload(const std::vector<WorkloadFigures>& rows) {
    if (rows.empty())
        return;
    const WorkloadFigures* base = BaselineOf(rows);
    std::printf("\n%s: %zu executables expected\n", rows.front().workload.c_str(),
                rows.front().expected);
    std::printf("  %-13s %6s %6s %5s %7s %5s | %7s %6s | %7s %8s %6s %7s | %7s %7s %7s\n",
                "subject", "found", "missed", "false", "changes", "ovfl", "cpu ms", "cpu x",
                "writer", "last hit", "last x", "tail", "lat p50", "lat p99", "lat max");
    for (const WorkloadFigures& row : rows) {
        const std::string changes = row.countsChanges ? std::to_string(row.changes) : "-";
        const std::string overflow = row.countsChanges ? std::to_string(row.overflows) : "-";
        std::printf(
            "  %-13s %6zu %6zu %5zu %7s %5s | %7.0f %6.2f | %7.0f %8.0f %6.2f %7.1f | %7.2f "
            "%7.2f %7.2f\n",
            row.subject.c_str(), row.found, row.Missed(), row.falseHits, changes.c_str(),
            overflow.c_str(), row.cpuSeconds * 1000,
            base ? Ratio(row.cpuSeconds, base->cpuSeconds) : 0, row.writerMs, row.lastHitMs,
            base ? Ratio(row.lastHitMs, base->lastHitMs) : 0, row.tailMs, row.latencyP50Ms,
            row.latencyP99Ms, row.latencyMaxMs);
    }
    std::printf("  (ms; writer: writer process start to exit; last hit: writer start to the last "
                "expected report;\n   tail: writer exit to the last report; lat: each "
                "executable's close to its report)\n");
}

void PrintBigTree(const std::vector<TreeFigures>& rows) {
    if (rows.empty())
        return;
    const TreeFigures* base = BaselineOf(rows);
    std::printf("\nbigtree: %zu folders watched\n", rows.front().folders);
    std::printf("  %-13s %10s %14s %13s %8s %8s\n", "subject", "armed ms", "1st change ms",
                "RSS B/folder", "armed x", "found");
    for (const TreeFigures& row : rows)
        std::printf("  %-13s %10.0f %14.0f %13.0f %8.2f %8s\n", row.subject.c_str(), row.armedMs,
                    row.firstChangeMs, row.residentBytesPerFolder,
                    base ? Ratio(row.armedMs, base->armedMs) : 0, row.found ? "yes" : "MISSED");
}

void PrintCost(const std::vector<WorkloadFigures>& burst,
               const std::vector<TreeFigures>& largestTree) {
    std::printf("\ncost:\n");
    const WorkloadFigures* baseBurst = BaselineOf(burst);
    for (const WorkloadFigures& row : burst) {
        if (!row.countsChanges || row.changes == 0)
            continue;
        const double perChange = row.cpuSeconds * 1e6 / static_cast<double>(row.changes);
        const double basePerChange =
            baseBurst && baseBurst->changes
                ? baseBurst->cpuSeconds * 1e6 / static_cast<double>(baseBurst->changes)
                : 0;
        std::printf("  %-13s CPU per examined change (burst): %7.1f us  (x%.2f)\n",
                    row.subject.c_str(), perChange, Ratio(perChange, basePerChange));
    }
    const TreeFigures* baseTree = BaselineOf(largestTree);
    for (const TreeFigures& row : largestTree)
        std::printf(
            "  %-13s resident memory per watched folder (%zu folders): %6.0f bytes  (x%.2f)\n",
            row.subject.c_str(), row.folders, row.residentBytesPerFolder,
            baseTree ? Ratio(row.residentBytesPerFolder, baseTree->residentBytesPerFolder) : 0);
}

} // namespace bench
