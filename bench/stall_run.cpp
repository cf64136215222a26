#include "bench/stall_run.h"

#include "bench/child_process.h"
#include "bench/cli_subject.h"
#include "bench/forced_backend.h"
#include "bench/hit_log.h"
#include "bench/process_stats.h"
#include "bench/workload_plan.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace bench {

namespace {

constexpr auto kTick = std::chrono::milliseconds(100);

/// One look at the program, every tick.
struct Sample {
    Clock::time_point at;
    double cpuSeconds = 0;
    std::uint64_t lines = 0;
};

long ReadSetting(const char* path, long fallback) {
    std::ifstream in(path);
    long value = 0;
    return in >> value ? value : fallback;
}

/// The events a backend's kernel queue holds at most before it overflows.
long QueueEvents(const std::string& backend) {
    if (backend == "fanotify")
        // A group that did not ask for an unlimited queue gets this many (16384 by default).
        return ReadSetting("/proc/sys/fs/fanotify/max_queued_events", 16384);
    return ReadSetting("/proc/sys/fs/inotify/max_queued_events", 16384);
}

/// The writer process, reaped without blocking.
class Writer {
  public:
    explicit Writer(const std::vector<std::string>& args)
        : child_(Spawn(SelfExecutable(), args, false)), start_(Clock::now()) {}
    ~Writer() {
        if (!end_)
            WaitForExit(child_.pid);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    /// Whether it has ended; throws when it failed.
    bool Ended() {
        if (end_)
            return true;
        int status = 0;
        if (::waitpid(child_.pid, &status, WNOHANG) != child_.pid)
            return false;
        end_ = Clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("the stall writer failed (status " + std::to_string(status) +
                                     ")");
        return true;
    }
    double Milliseconds() const { return end_ ? MillisecondsBetween(start_, *end_) : 0; }

  private:
    ChildProcess child_;
    Clock::time_point start_;
    std::optional<Clock::time_point> end_;
};

/// Looks for the first idle window after the stall's end, one sample at a time.
class IdleWatch {
  public:
    /// Adds a sample, the first one at the stall's end; true once the program has been idle
    /// for a whole window.
    bool Add(const Sample& sample) {
        if (idleFrom_)
            return true;
        samples_.push_back(sample);
        // The latest sample that begins a whole window ending now.
        const auto window = std::chrono::milliseconds(kIdleWindowMs);
        std::size_t from = samples_.size();
        for (std::size_t i = 0; i < samples_.size() && sample.at - samples_[i].at >= window; ++i)
            from = i;
        if (from == samples_.size())
            return false;
        const Sample& start = samples_[from];
        const double seconds = MillisecondsBetween(start.at, sample.at) / 1000;
        if (sample.cpuSeconds - start.cpuSeconds < kIdleCpuShare * seconds &&
            sample.lines == start.lines)
            idleFrom_ = start;
        return idleFrom_.has_value();
    }
    const std::optional<Sample>& IdleFrom() const { return idleFrom_; }

  private:
    std::vector<Sample> samples_;
    std::optional<Sample> idleFrom_;
};

} // namespace

std::vector<std::string> StallWriterArguments(const StallOrder& order, const std::string& root,
                                              const std::string& outside) {
    const StallCounts& c = order.counts;
    return {root,
            outside,
            std::to_string(order.seed),
            std::to_string(c.executables),
            std::to_string(c.kept),
            std::to_string(c.churnInside),
            std::to_string(c.churnOutside),
            std::to_string(c.churnNamePadding)};
}

void RunStallWriter(const std::vector<std::string>& arguments) {
    if (arguments.size() != 8)
        throw std::invalid_argument("the stall writer takes 8 arguments");
    const StallCounts counts{std::stoi(arguments[3]), std::stoi(arguments[4]),
                             std::stoi(arguments[5]), std::stoi(arguments[6]),
                             std::stoi(arguments[7])};
    RunStallChurn(arguments[0], arguments[1], counts, std::stoull(arguments[2]));
}

StallFigures RunStall(const std::string& program, const std::string& backend,
                      const std::string& name, const StallOrder& order, const std::string& root,
                      const std::string& outside) {
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(outside);
    MakeFolders(root, StallFolders());
    HitLog log(program.empty() ? std::unordered_set<std::string>{}
                               : StallExecutables(root, order.counts));
    StallFigures figures;
    figures.subject = name;
    figures.expected = log.Expected();

    std::unique_ptr<CliSubject> subject;
    if (!program.empty()) {
        subject = std::make_unique<CliSubject>(program);
        const ScopedBackend forced(backend);
        subject->Arm(root, log);
        subject->ShrinkOutputPipe();
        figures.armedRssBytes = StatusBytes(subject->Pid(), "VmRSS");
        figures.queueEvents = QueueEvents(backend);
    }
    const auto look = [&] {
        return Sample{Clock::now(), subject ? ChildCpuSeconds(subject->Pid()) : 0, log.Lines()};
    };

    figures.slabBeforeBytes = UnreclaimableSlabBytes();
    figures.slabPeakBytes = figures.slabBeforeBytes;
    if (subject)
        subject->Pause();
    const Sample stallStart = look();
    std::vector<std::string> args{"--stall-writer"};
    for (std::string& arg : StallWriterArguments(order, root, outside))
        args.push_back(std::move(arg));
    Writer writer(args);

    std::optional<Sample> stallEnd;
    IdleWatch idle;
    Clock::time_point lastLineAt = stallStart.at;
    std::uint64_t lastLines = 0;
    for (;;) {
        std::this_thread::sleep_for(kTick);
        figures.slabPeakBytes = std::max(figures.slabPeakBytes, UnreclaimableSlabBytes());
        const bool writerEnded = writer.Ended();
        const Sample now = look();
        if (now.lines != lastLines) {
            lastLines = now.lines;
            lastLineAt = now.at;
        }
        if (!stallEnd) {
            // Without a program there is nothing to stall: the churn alone is measured.
            const bool stallOver =
                !subject || now.at - stallStart.at >= std::chrono::milliseconds(order.stallMs);
            if (!writerEnded || !stallOver)
                continue;
            stallEnd = now;
            if (!subject)
                break;
            subject->Resume();
            idle.Add(now);
            continue;
        }
        const bool isIdle = idle.Add(now);
        const bool quiet = now.at - lastLineAt >= std::chrono::milliseconds(order.quietMs);
        if ((isIdle && (log.AllFound() || quiet)) ||
            now.at - stallEnd->at >= std::chrono::milliseconds(order.idleGiveUpMs))
            break;
    }

    figures.writerMs = writer.Milliseconds();
    figures.stallMs = MillisecondsBetween(stallStart.at, stallEnd->at);
    if (subject) {
        figures.peakRssBytes = StatusBytes(subject->Pid(), "VmHWM");
        figures.cpuStalledMs = (stallEnd->cpuSeconds - stallStart.cpuSeconds) * 1000;
        if (const auto& from = idle.IdleFrom()) {
            figures.idleAfterMs = MillisecondsBetween(stallEnd->at, from->at);
            figures.cpuToIdleMs = (from->cpuSeconds - stallEnd->cpuSeconds) * 1000;
        }
        subject->Disarm();
    }
    figures.found = log.Found();
    if (figures.found > 0)
        figures.allPrintedMs = std::max(0.0, MillisecondsBetween(stallEnd->at, log.LastHit()));
    figures.falseHits = log.FalseHits();
    figures.lines = log.Lines();
    figures.mostLines = log.MostLinesForOnePath();
    return figures;
}

} // namespace bench
