/*
 * Prints the stall runs as a table, then a line for each target a row missed. Rows are read in
 * order, and one with queueEvents of 0 is a control: it ran the churn alone, and its slab growth
 * is subtracted from that of the rows after it until the next control. The table and the target
 * checks are two passes over the same rows, and both track the control in the same way.
 */
#include "bench/stall_report.h"

#include <cstdio>
#include <string>

namespace bench {

namespace {

double Mebibytes(long bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

/// The kernel's growth beyond what the churn alone cost it in the same round.
long SlabExcess(const StallFigures& row, const StallFigures* control) {
    // Without a control the whole growth counts. A row that grew 30 MiB after a control that grew
    // 18 has an excess of 12; the result is negative when the control grew more.
    return row.SlabGrowth() - (control ? control->SlabGrowth() : 0);
}

// 120 lines over 100 distinct paths give 1.20. With nothing printed the result is 0, which passes
// the repeat target and leaves the verdict to the missed count.
double LinesPerHit(const StallFigures& row) {
    return row.DistinctLines() > 0
               ? static_cast<double>(row.lines) / static_cast<double>(row.DistinctLines())
               : 0;
}

/// A figure of the time until idle, or "never" when the program did not fall idle.
std::string IdleText(const StallFigures& row, double value) {
    // The sign of idleAfterMs decides for both idle columns, because the CPU time up to idle has
    // no meaning when idle was never reached.
    if (row.idleAfterMs < 0)
        return "never";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

/// Says every target the row missed.
void PrintMissedTargets(const StallFigures& row, const StallFigures* control) {
    // The checks are independent, so one row can print several lines. They share one text buffer,
    // which works because miss prints it before the next check fills it again.
    const auto miss = [&](const std::string& what) {
        std::printf("  TARGET MISSED: %s: %s\n", row.subject.c_str(), what.c_str());
    };
    char text[160];
    if (row.Missed() > 0) {
        std::snprintf(text, sizeof text, "%zu executables never printed", row.Missed());
        miss(text);
    }
    if (LinesPerHit(row) > StallTargets::kMostLinesPerHit) {
        std::snprintf(text, sizeof text, "%.2f lines per distinct hit (at most %.0f)",
                      LinesPerHit(row), StallTargets::kMostLinesPerHit);
        miss(text);
    }
    // Tested on its own because a negative time would pass the comparison with the limit below.
    if (row.idleAfterMs < 0) {
        std::snprintf(text, sizeof text, "not idle by the end of the run (within %.0f ms)",
                      StallTargets::kIdleWithinMs);
        miss(text);
    } else if (row.idleAfterMs > StallTargets::kIdleWithinMs) {
        std::snprintf(text, sizeof text, "idle after %.0f ms (within %.0f)", row.idleAfterMs,
                      StallTargets::kIdleWithinMs);
        miss(text);
    }
    // Only going over the limit is a miss; a peak exactly on it passes.
    if (row.peakRssBytes > StallTargets::kPeakResidentBytes) {
        std::snprintf(text, sizeof text, "peak RSS %.1f MiB (at most %.1f)",
                      Mebibytes(row.peakRssBytes), Mebibytes(StallTargets::kPeakResidentBytes));
        miss(text);
    }
    // The allowance grows with the row's own queue: twice the events may hold twice the slab.
    const long queueBytes = row.queueEvents * StallTargets::kQueuedEventBytes;
    if (SlabExcess(row, control) > queueBytes) {
        std::snprintf(text, sizeof text, "kernel slab %.1f MiB over the churn's own (at most %.1f)",
                      Mebibytes(SlabExcess(row, control)), Mebibytes(queueBytes));
        miss(text);
    }
}

} // namespace

// The order of rows matters: a control must come before the rows of its round, or they are
// compared with an earlier round's control or with none.
void PrintStall(const StallOrder& order, const std::vector<StallFigures>& rows) {
    if (rows.empty())
        return;
    const StallCounts& c = order.counts;
    std::printf("\nstall: nolvar-watch's output unread for %d ms from the writer's start (longer "
                "if it writes longer),\n  while it writes %d executables and %d files kept into "
                "the tree and creates and unlinks\n  %d files inside and %d outside it\n",
                order.stallMs, c.executables, c.kept, c.churnInside, c.churnOutside);
    std::printf("  %-10s %5s %6s %5s %6s %5s %4s | %7s %6s %5s | %6s %6s %6s | %6s %6s | %6s "
                "%6s %6s\n",
                "subject", "found", "missed", "false", "lines", "l/hit", "most", "writer", "stall",
                "cpu %", "all in", "idle", "cpu", "RSS", "peak", "slab", "excess", "queue");
    const StallFigures* control = nullptr;
    for (const StallFigures& row : rows) {
        // A control has no program to judge, so only its writer time and slab growth are printed;
        // the other columns get dashes to keep the table aligned.
        if (row.queueEvents == 0) {
            control = &row;
            std::printf("  %-10s %5s %6s %5s %6s %5s %4s | %7.0f %6s %5s | %6s %6s %6s | %6s "
                        "%6s | %6.1f %6s %6s\n",
                        row.subject.c_str(), "-", "-", "-", "-", "-", "-", row.writerMs, "-", "-",
                        "-", "-", "-", "-", "-", Mebibytes(row.SlabGrowth()), "-", "-");
            continue;
        }
        // 500 ms of CPU time in a stall of 2000 ms is 25 percent. A stall of 0 gives 0 instead of
        // a division by zero.
        const double cpuShare = row.stallMs > 0 ? 100 * row.cpuStalledMs / row.stallMs : 0;
        std::printf("  %-10s %5zu %6zu %5zu %6llu %5.2f %4u | %7.0f %6.0f %5.0f | %6.0f %6s %6s "
                    "| %6.1f %6.1f | %6.1f %6.1f %6.1f\n",
                    row.subject.c_str(), row.found, row.Missed(), row.falseHits,
                    static_cast<unsigned long long>(row.lines), LinesPerHit(row), row.mostLines,
                    row.writerMs, row.stallMs, cpuShare, row.allPrintedMs,
                    IdleText(row, row.idleAfterMs).c_str(), IdleText(row, row.cpuToIdleMs).c_str(),
                    Mebibytes(row.armedRssBytes), Mebibytes(row.peakRssBytes),
                    Mebibytes(row.SlabGrowth()), Mebibytes(SlabExcess(row, control)),
                    Mebibytes(row.queueEvents * StallTargets::kQueuedEventBytes));
    }
    std::printf(
        "  (lines: printed; l/hit: per distinct path printed; most: lines of one path;\n"
        "   writer, stall: ms from the writer's start; cpu %%: nolvar-watch's, of one core, while "
        "stalled;\n"
        "   all in: ms from the stall's end until every executable was printed;\n"
        "   idle: ms from the stall's end to the start of the first %d ms in which its CPU "
        "clock\n"
        "   advanced less than %.0f%% and it printed nothing; cpu: its CPU ms in between;\n"
        "   RSS: MiB once armed, peak: VmHWM; slab: SUnreclaim's growth to its peak in MiB,\n"
        "   sampled every 100 ms; excess: over the control's in the same round; queue: the\n"
        "   kernel queue's bound, its events at %ld bytes)\n",
        kIdleWindowMs, kIdleCpuShare * 100, StallTargets::kQueuedEventBytes);
    // The limits are printed from the same constants that PrintMissedTargets tests, so text and
    // verdict cannot drift apart.
    std::printf("  targets: 0 missed, at most %.0f lines per hit, idle within %.0f ms, peak RSS "
                "at most %.0f MiB,\n  slab excess within the queue's bound\n",
                StallTargets::kMostLinesPerHit, StallTargets::kIdleWithinMs,
                Mebibytes(StallTargets::kPeakResidentBytes));
    // Cleared before the second pass; otherwise rows ahead of the first control would be judged
    // against the last one of the table pass.
    control = nullptr;
    for (const StallFigures& row : rows) {
        if (row.queueEvents == 0)
            control = &row;
        else
            PrintMissedTargets(row, control);
    }
}

} // namespace bench
