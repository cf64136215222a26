/*
 * Turns the figures of repeated rounds into printed tables. Each subject arrives as a vector of
 * rounds; BaselineOf picks the reference subject, SpreadOf pairs the rounds of the two by index
 * and reduces their ratios to a median and a range, and MedianOf reduces the plain figures. Misses
 * and false hits are shown from the worst round instead, and memory from the first. No state is
 * kept between calls.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

namespace {

// Returns a pointer into the caller's vector, so it holds only while that vector is alive and
// unchanged. Subjects without rounds are passed over; with no baseline the result is null, which
// SpreadOf accepts.
template <class Rounds> const Rounds* BaselineOf(const std::vector<Rounds>& subjects) {
    for (const Rounds& rounds : subjects)
        if (!rounds.empty() && rounds.front().subject == "baseline")
            return &rounds;
    return nullptr;
}

// A reference of zero gives 0 rather than a division by zero, so x0.00 in a table means there was
// nothing to compare with, or that the figure itself was zero.
double Ratio(double value, double reference) {
    return reference > 0 ? value / reference : 0;
}

// Takes its argument by value because it sorts it; SpreadOf still needs its own ratios afterwards.
// An even count averages the two middle values: 1, 2, 4, 10 has middle = 2 and gives (2 + 4) / 2 =
// 3.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// The median of one figure over a subject's rounds.
template <class Row, class Get> double MedianOf(const std::vector<Row>& rounds, Get get) {
    std::vector<double> values;
    values.reserve(rounds.size());
    for (const Row& row : rounds)
        values.push_back(get(row));
    return Median(std::move(values));
}

/// One figure against the baseline's in the same round: the median of those ratios and their
/// range, which says how far a single round could be trusted.
struct RatioSpread {
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t rounds = 0;

    // A single round has no spread, and without a baseline rounds stays 0; both print as a dash.
    std::string RangeText() const {
        if (rounds < 2)
            return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f-%.2f", low, high);
        return text;
    }
};

// Takes the ratio per round before the median, so a disturbance that slows a whole round affects
// both sides of its ratio. Figures 2, 3, 4 against a baseline of 1, 2, 2 give the ratios 2, 1.5,
// 2: median 2, range 1.50-2.00.
template <class Row, class Get>
RatioSpread SpreadOf(const std::vector<Row>& rounds, const std::vector<Row>* base, Get get) {
    RatioSpread spread;
    if (!base)
        return spread;
    std::vector<double> ratios;
    ratios.reserve(rounds.size());
    // Rounds pair up by index, and a round that either side lacks is left out.
    for (std::size_t i = 0; i < rounds.size() && i < base->size(); ++i)
        ratios.push_back(Ratio(get(rounds[i]), get((*base)[i])));
    if (ratios.empty())
        return spread;
    spread.median = Median(ratios);
    spread.low = *std::min_element(ratios.begin(), ratios.end());
    spread.high = *std::max_element(ratios.begin(), ratios.end());
    spread.rounds = ratios.size();
    return spread;
}

// The worst case over the rounds, for counts where a median would hide a single bad round.
template <class Row, class Get> std::size_t Largest(const std::vector<Row>& rounds, Get get) {
    std::size_t largest = 0;
    for (const Row& row : rounds)
        largest = std::max<std::size_t>(largest, get(row));
    return largest;
}

} // namespace

void PrintWorkload(const std::vector<WorkloadRounds>& subjects) {
    if (subjects.empty() || subjects.front().empty())
        return;
    const WorkloadRounds* base = BaselineOf(subjects);
    // The heading's workload name, expected count and number of rounds come from the first subject
    // and stand for all rows.
    const WorkloadFigures& first = subjects.front().front();
    std::printf("\n%s: %zu executables expected, medians of %zu round(s)\n", first.workload.c_str(),
                first.expected, subjects.front().size());
    std::printf("  %-13s %6s %6s %5s %7s %5s | %7s %6s %11s | %7s %8s %6s %7s | %7s %7s %7s\n",
                "subject", "found", "missed", "false", "changes", "ovfl", "cpu ms", "cpu x",
                "cpu x range", "writer", "last hit", "last x", "tail", "lat p50", "lat p99",
                "lat max");
    // Each further subject needs at least one round too, because its front row is read without a
    // check.
    for (const WorkloadRounds& rounds : subjects) {
        const WorkloadFigures& row = rounds.front();
        const auto cpu = [](const WorkloadFigures& r) { return r.cpuSeconds; };
        const auto lastHit = [](const WorkloadFigures& r) { return r.lastHitMs; };
        const RatioSpread cpuRatio = SpreadOf(rounds, base, cpu);
        // A miss or a false hit in any round shows.
        const std::size_t missed = Largest(rounds, [](const auto& r) { return r.Missed(); });
        const std::size_t falseHits = Largest(rounds, [](const auto& r) { return r.falseHits; });
        const auto median = [&](auto get) { return MedianOf(rounds, get); };
        // The median of two rounds can end in a half, which the cast drops: 10 and 13 changes give
        // 11.5 and print as 11.
        const std::string changes =
            row.countsChanges ? std::to_string(static_cast<std::uint64_t>(median(
                                    [](const WorkloadFigures& r) { return double(r.changes); })))
                              : "-";
        const std::string overflow =
            row.countsChanges
                ? std::to_string(Largest(rounds, [](const auto& r) { return r.overflows; }))
                : "-";
        // Found is derived from the worst round: with 500 expected and 0, 3 and 1 missed, the row
        // shows 497 found and 3 missed. CPU time is held in seconds and scaled to milliseconds
        // here.
        std::printf("  %-13s %6zu %6zu %5zu %7s %5s | %7.0f %6.2f %11s | %7.0f %8.0f %6.2f %7.1f | "
                    "%7.2f %7.2f %7.2f\n",
                    row.subject.c_str(), row.expected - missed, missed, falseHits, changes.c_str(),
                    overflow.c_str(), median(cpu) * 1000, cpuRatio.median,
                    cpuRatio.RangeText().c_str(),
                    median([](const WorkloadFigures& r) { return r.writerMs; }), median(lastHit),
                    SpreadOf(rounds, base, lastHit).median,
                    median([](const WorkloadFigures& r) { return r.tailMs; }),
                    median([](const WorkloadFigures& r) { return r.latencyP50Ms; }),
                    median([](const WorkloadFigures& r) { return r.latencyP99Ms; }),
                    median([](const WorkloadFigures& r) { return r.latencyMaxMs; }));
    }
    std::printf("  (ms; writer: writer process start to exit; last hit: writer start to the last "
                "expected report;\n   tail: writer exit to the last report; lat: each "
                "executable's close to its report;\n   found: in the worst round; x: the median "
                "of each round's ratio to the baseline's)\n");
}

void PrintBigTree(const std::vector<TreeRounds>& subjects) {
    if (subjects.empty() || subjects.front().empty())
        return;
    const TreeRounds* base = BaselineOf(subjects);
    std::printf(
        "\nbigtree: %zu folders watched, medians of %zu round(s); memory: the first round's\n",
        subjects.front().front().folders, subjects.front().size());
    std::printf("  %-13s %10s %14s %13s %8s %13s %8s\n", "subject", "armed ms", "1st change ms",
                "RSS B/folder", "armed x", "armed x range", "found");
    for (const TreeRounds& rounds : subjects) {
        const auto armed = [](const TreeFigures& r) { return r.armedMs; };
        const RatioSpread armedRatio = SpreadOf(rounds, base, armed);
        // One round without a report is enough to print MISSED.
        const bool found =
            std::all_of(rounds.begin(), rounds.end(), [](const auto& r) { return r.found; });
        std::printf("  %-13s %10.0f %14.0f %13.0f %8.2f %13s %8s\n", rounds.front().subject.c_str(),
                    MedianOf(rounds, armed),
                    MedianOf(rounds, [](const TreeFigures& r) { return r.firstChangeMs; }),
                    rounds.front().residentBytesPerFolder, armedRatio.median,
                    armedRatio.RangeText().c_str(), found ? "yes" : "MISSED");
    }
}

void PrintCost(const std::vector<WorkloadRounds>& burst,
               const std::vector<TreeRounds>& largestTree) {
    std::printf("\ncost:\n");
    // Microseconds per change: 0.5 s over 10000 changes is 50. A round without changes counts as 0
    // instead of dividing by zero.
    const auto perChange = [](const WorkloadFigures& r) {
        return r.changes ? r.cpuSeconds * 1e6 / static_cast<double>(r.changes) : 0;
    };
    const WorkloadRounds* baseBurst = BaselineOf(burst);
    for (const WorkloadRounds& rounds : burst) {
        // A subject that does not count its changes has no divisor, so it gets no line.
        if (rounds.empty() || !rounds.front().countsChanges)
            continue;
        std::printf("  %-13s CPU per examined change (burst): %7.1f us  (x%.2f)\n",
                    rounds.front().subject.c_str(), MedianOf(rounds, perChange),
                    SpreadOf(rounds, baseBurst, perChange).median);
    }
    // Memory from the first round only: later rounds reuse memory that earlier ones left
    // resident, in the allocator and in the kernel alike.
    const TreeRounds* baseTree = BaselineOf(largestTree);
    for (const TreeRounds& rounds : largestTree) {
        const double bytes = rounds.front().residentBytesPerFolder;
        // Without a baseline the reference is 0, which Ratio turns into x0.00.
        const double baseBytes = baseTree ? baseTree->front().residentBytesPerFolder : 0;
        std::printf(
            "  %-13s resident memory per watched folder (%zu folders): %6.0f bytes  (x%.2f)\n",
            rounds.front().subject.c_str(), rounds.front().folders, bytes, Ratio(bytes, baseBytes));
    }
}

} // namespace bench
