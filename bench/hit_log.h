// What a watching subject reported during one run, checked against what was written.
#pragma once

#include "bench/process_stats.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace bench {

/// Collects the hits of one run from any thread and tells when the run may end.
class HitLog {
  public:
    explicit HitLog(std::unordered_set<std::string> expected);

    /// A file the subject found to carry the executable header (a repeat only counts
    /// as one more line).
    void Record(const std::string& path);
    /// A change the subject examined (one header test).
    void CountChange() {
        changes_.fetch_add(1, std::memory_order_relaxed);
        activity_.fetch_add(1, std::memory_order_relaxed);
    }
    /// A notification that changes were lost (a queue overflow).
    void CountOverflow() { overflows_.fetch_add(1, std::memory_order_relaxed); }
    /// The writer has finished; from now on a quiet period ends the run.
    void MarkWriterDone();

    bool AllFound() const;
    bool WriterDone() const;
    std::uint64_t Changes() const { return changes_.load(std::memory_order_relaxed); }
    std::uint64_t Overflows() const { return overflows_.load(std::memory_order_relaxed); }

    /// Blocks until every expected hit came, or the writer is done and nothing was examined
    /// for quietMs. For subjects that report from threads of their own.
    void WaitUntilSettled(int quietMs);

    std::size_t Expected() const { return expected_.size(); }
    std::size_t Found() const;
    std::size_t FalseHits() const;
    /// Every report recorded, repeats included.
    std::uint64_t Lines() const { return lines_.load(std::memory_order_relaxed); }
    /// The most reports any one path got.
    std::uint32_t MostLinesForOnePath() const;
    /// When the last expected hit (the latest of the first reports) came; none:
    /// Clock::time_point{}.
    Clock::time_point LastHit() const;
    Clock::time_point WriterEnd() const;
    /// When path was first reported as a hit, if it was.
    std::optional<Clock::time_point> FoundAt(const std::string& path) const;

  private:
    const std::unordered_set<std::string> expected_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Clock::time_point> found_;
    std::unordered_set<std::string> falseHits_;
    std::unordered_map<std::string, std::uint32_t> linesPerPath_;
    bool writerDone_ = false;
    Clock::time_point writerEnd_{};
    std::atomic<std::uint64_t> changes_{0};
    std::atomic<std::uint64_t> overflows_{0};
    std::atomic<std::uint64_t> lines_{0};
    /// Every report, hit or not: what a quiet period looks at.
    std::atomic<std::uint64_t> activity_{0};
};

} // namespace bench
