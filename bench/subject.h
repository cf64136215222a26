// A watching program under measurement: the watcher, the console program, or the baseline.
#pragma once

#include "bench/hit_log.h"

#include <string>

namespace bench {

class Subject {
  public:
    virtual ~Subject() = default;

    virtual std::string Name() const = 0;
    /// Starts watching root's whole tree, reporting into log; returns once every change made
    /// from now on will be seen. Throws when the watch cannot start.
    virtual void Arm(const std::string& root, HitLog& log) = 0;
    /// Runs on the main thread until the log says the run is over (see HitLog).
    virtual void WaitForHits(HitLog& log, int quietMs) = 0;
    /// Called from the writer's reaper thread after it marked the log: lets a subject whose
    /// main thread sleeps elsewhere than on the log notice.
    virtual void WakeMainThread() {}
    /// Stops watching and releases everything the watch held.
    virtual void Disarm() = 0;

    /// Marks the start and end of the measured interval; CpuSeconds is the CPU that the
    /// subject used in between.
    virtual void BeginMeasure() = 0;
    virtual void EndMeasure() = 0;
    virtual double CpuSeconds() const = 0;
    /// Whether the subject tells its examined changes apart from its hits.
    virtual bool CountsChanges() const { return true; }
};

/// The CPU of this whole process: for subjects that run inside the bench.
class InProcessSubject : public Subject {
  public:
    void BeginMeasure() override { cpuStart_ = ProcessCpuSeconds(); }
    void EndMeasure() override { cpu_ = ProcessCpuSeconds() - cpuStart_; }
    double CpuSeconds() const override { return cpu_; }

  private:
    double cpuStart_ = 0;
    double cpu_ = 0;
};

} // namespace bench
