/*
 * Measures one subject at a time, either while a separate process writes files or while it arms on
 * a tree that already exists. RunWorkload starts this same executable again as the writer; that
 * side runs WriteWorkload, and the two processes share only the folder tree and the times file.
 * Both derive their steps from PlanFor, which is what lets AddLatencies match the file's lines to
 * steps by position. RunArmed needs no second process, and RunBigTree builds on it.
 */
#include "bench/runner.h"

#include "bench/child_process.h"
#include "rtl/classes.h"
#include "bench/queue_limit.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <malloc.h>
#include <sys/wait.h>

namespace bench {

namespace {

/// Waits for the writer process on a thread of its own and tells the log (and the subject's
/// main-thread loop) when it has ended.
class WriterReaper : public TThread {
  public:
    WriterReaper(pid_t pid, HitLog& log, Subject& subject)
        : TThread(true), pid_(pid), log_(log), subject_(subject) {
        // Started last, when the fields that Execute reads are set.
        Resume();
    }
    // Waits here, in the derived destructor, because Execute uses this class's fields, which are
    // gone by the time the base destructor runs. It also covers leaving the scope by an exception
    // before Finish.
    ~WriterReaper() override { TerminateAndWait(); }

    /// Waits for the writer (serving the main thread's queue meanwhile) and gives its status.
    int Finish() {
        // status_ is read only after the thread has ended, so it needs no lock.
        WaitFor();
        return status_;
    }

  protected:
    void Execute() override {
        status_ = WaitForExit(pid_);
        // The log is marked before the wake-up, so a main loop that wakes finds the writer already
        // ended.
        log_.MarkWriterDone();
        subject_.WakeMainThread();
    }

  private:
    const pid_t pid_;
    HitLog& log_;
    Subject& subject_;
    int status_ = -1;
};

void ReleaseFreedMemory() {
    // Freed heap kept by the allocator would hide the next subject's memory growth.
    malloc_trim(0);
}

/// Detection latency of every executable found: its report time minus its close time.
void AddLatencies(WorkloadFigures& figures, const WorkloadPlan& plan, const std::string& root,
                  const std::string& timesFile, const HitLog& log) {
    std::ifstream times(timesFile);
    std::vector<double> latencies;
    for (const WriteStep& step : plan.steps) {
        std::int64_t doneNs = 0;
        // A time is read for every step, executable or not; skipping one would shift all later
        // times to the wrong step.
        if (!(times >> doneNs))
            throw std::runtime_error("the writer left no time for " + step.path);
        if (!step.executable)
            continue;
        // A missed executable adds no latency; it shows in the missed count alone.
        if (const auto found = log.FoundAt(root + "/" + step.path)) {
            // The writer's count can be compared with this process's times because the steady
            // clock on Linux is one clock for the whole machine.
            const Clock::time_point done{std::chrono::nanoseconds(doneNs)};
            latencies.push_back(MillisecondsBetween(done, *found));
        }
    }
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    // Picks an existing value, rounding the index down: with 200 latencies, 0.5 gives index 99 and
    // 0.99 gives index 197.
    const auto at = [&](double share) {
        return latencies[static_cast<std::size_t>(share *
                                                  static_cast<double>(latencies.size() - 1))];
    };
    figures.latencyP50Ms = at(0.5);
    figures.latencyP99Ms = at(0.99);
    figures.latencyMaxMs = latencies.back();
}

} // namespace

WorkloadPlan PlanFor(const WriterOrder& order) {
    // The overflow workload is a burst that the subject's kernel queue cannot hold.
    if (order.workload == "burst" || order.workload == "overflow")
        return BurstPlan(order.seed, order.count);
    if (order.workload == "newdirs")
        return NewDirsPlan(order.seed, order.count);
    throw std::invalid_argument("unknown workload " + order.workload);
}

void WriteWorkload(const WriterOrder& order, const std::string& root,
                   const std::string& timesFile) {
    // The times reach the file only after the last step, so saving them does not disturb the run.
    const std::vector<std::int64_t> doneAt = RunSteps(root, PlanFor(order).steps, order.seed);
    std::ofstream times(timesFile);
    for (const std::int64_t ns : doneAt)
        times << ns << '\n';
    if (!times.flush())
        throw std::runtime_error("cannot write " + timesFile);
}

WorkloadFigures RunWorkload(Subject& subject, const WriterOrder& order, const std::string& root,
                            const std::string& timesFile, int quietMs) {
    const WorkloadPlan plan = PlanFor(order);
    std::filesystem::create_directories(root);
    MakeFolders(root, plan.existingFolders);
    HitLog log(plan.ExpectedHits(root));

    // Set before Arm, since descriptors take the limit when they are made, and restored when the
    // function is left.
    const KernelQueueLimit queueLimit(order.queueLimit);
    subject.Arm(root, log);
    subject.BeginMeasure();
    // Taken before Spawn, so the writer's time includes starting its process.
    const auto start = Clock::now();
    const ChildProcess writer = Spawn(SelfExecutable(),
                                      {"--writer", order.workload, std::to_string(order.seed),
                                       std::to_string(order.count), root, timesFile},
                                      false);
    int writerStatus = -1;
    {
        WriterReaper reaper(writer.pid, log, subject);
        subject.WaitForHits(log, quietMs);
        // Measuring ends before Finish, which may still have to wait for the writer. The closing
        // brace then ends the reaper before the subject is disarmed.
        subject.EndMeasure();
        writerStatus = reaper.Finish();
    }
    subject.Disarm();
    ReleaseFreedMemory();
    // Checked before the times file is read, and after Disarm, so a failed writer does not leave
    // the subject armed.
    if (!WIFEXITED(writerStatus) || WEXITSTATUS(writerStatus) != 0)
        throw std::runtime_error("the writer process failed for " + order.workload + " (status " +
                                 std::to_string(writerStatus) + ")");

    WorkloadFigures figures;
    figures.workload = order.workload;
    figures.subject = subject.Name();
    figures.expected = log.Expected();
    figures.found = log.Found();
    figures.falseHits = log.FalseHits();
    figures.changes = log.Changes();
    figures.overflows = log.Overflows();
    figures.countsChanges = subject.CountsChanges();
    figures.cpuSeconds = subject.CpuSeconds();
    figures.writerMs = MillisecondsBetween(start, log.WriterEnd());
    // Without a hit both stay 0. If the writer ends at 900 ms and the last hit comes at 880, the
    // tail is -20.
    if (figures.found > 0) {
        figures.lastHitMs = MillisecondsBetween(start, log.LastHit());
        figures.tailMs = MillisecondsBetween(log.WriterEnd(), log.LastHit());
    }
    AddLatencies(figures, plan, root, timesFile, log);
    return figures;
}

TreeFigures RunBigTree(Subject& subject, const std::string& root,
                       const std::vector<std::string>& folders, int quietMs) {
    // folders must not be empty, as its last entry receives the probe.
    TreeFigures figures = RunArmed(subject, root, root + "/" + folders.back(), quietMs);
    figures.folders = folders.size() + 1; // the root is watched too
    figures.residentBytesPerFolder /= static_cast<double>(figures.folders);
    return figures;
}

TreeFigures RunArmed(Subject& subject, const std::string& root, const std::string& probeFolder,
                     int quietMs) {
    const std::string probe = probeFolder + "/probe-" + subject.Name() + ".exe";
    HitLog log({probe});
    // Freed pages still resident would be reused by Arm and make its growth look too small.
    ReleaseFreedMemory();
    const long residentBefore = ResidentBytes();
    const auto start = Clock::now();
    subject.Arm(root, log);
    const auto armed = Clock::now();
    const long residentArmed = ResidentBytes();
    {
        std::ofstream out(probe, std::ios::binary);
        out << "MZP probe";
    }
    // This process wrote the probe itself, so no reaper marks the end. The block above has closed
    // the file by now.
    log.MarkWriterDone();
    subject.WaitForHits(log, quietMs);
    subject.Disarm();
    // Removed after Disarm, so the subject does not see the deletion and the tree is left as it
    // was.
    std::filesystem::remove(probe);
    ReleaseFreedMemory();

    TreeFigures figures;
    figures.subject = subject.Name();
    figures.folders = 1;
    figures.armedMs = MillisecondsBetween(start, armed);
    figures.found = log.AllFound();
    // Counted from before Arm: 300 ms of arming and a report 5 ms later give 305.
    if (figures.found)
        figures.firstChangeMs = MillisecondsBetween(start, log.LastHit());
    figures.residentBytesPerFolder = static_cast<double>(residentArmed - residentBefore);
    return figures;
}

} // namespace bench
