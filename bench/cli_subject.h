// The console program as a separate process, its hits read from its stdout.
#pragma once

#include "bench/child_process.h"
#include "bench/subject.h"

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

  private:
    void ReadHits(HitLog& log);

    const std::string program_;
    ChildProcess child_;
    std::thread reader_;
    std::thread errorDrain_;
    double cpuStart_ = 0;
    double cpu_ = 0;
};

} // namespace bench
