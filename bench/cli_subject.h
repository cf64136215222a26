// The console program as a separate process, its hits read from its stdout.
#pragma once

#include "bench/child_process.h"
#include "bench/subject.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench {

class CliSubject : public Subject {
  public:
    explicit CliSubject(std::string program) : program_(std::move(program)) {}
    ~CliSubject() override;

    std::string Name() const override { return "nolvar-watch"; }
    void Arm(const std::string& root, HitLog& log) override;
    void WaitForHits(HitLog& log, int quietMs) override { log.WaitUntilSettled(quietMs); }
    void Disarm() override;

    void BeginMeasure() override { cpuStart_ = ChildCpuSeconds(child_.pid); }
    void EndMeasure() override { cpu_ = ChildCpuSeconds(child_.pid) - cpuStart_; }
    double CpuSeconds() const override { return cpu_; }
    /// It prints hits only.
    bool CountsChanges() const override { return false; }

    /// The running program; 0 while none runs.
    pid_t Pid() const { return child_.pid > 0 ? child_.pid : 0; }
    /// Stops reading its output (after the read under way, if any) until Resume: once the
    /// pipe is full the program's writes wait, as they do for a slow consumer.
    void Pause();
    void Resume();
    /// Makes the pipe from its output as small as the kernel allows (a page), so that a pause
    /// holds the program up after a few dozen lines instead of 64 KiB of them.
    void ShrinkOutputPipe();

  private:
    void ReadHits(HitLog& log);
    void WaitWhilePaused();

    const std::string program_;
    ChildProcess child_;
    std::thread reader_;
    std::thread errorDrain_;
    std::mutex pauseMutex_;
    std::condition_variable resumed_;
    bool paused_ = false;
    double cpuStart_ = 0;
    double cpu_ = 0;
};

} // namespace bench
