// The product's watcher, driven the way the window drives it, minus the window.
#pragma once

#include "bench/subject.h"

namespace bench {

/// Starts the watcher with StartWatch (last-write filter, whole tree) and a callback that does
/// what the window's does: header test on every entry below the rename codes. The callbacks
/// run on this (the main) thread while it pumps the hand-over queue.
class NolvarSubject : public InProcessSubject {
  public:
    NolvarSubject();
    ~NolvarSubject() override;

    std::string Name() const override { return "nolvar"; }
    void Arm(const std::string& root, HitLog& log) override;
    void WaitForHits(HitLog& log, int quietMs) override;
    void WakeMainThread() override;
    void Disarm() override;

  private:
    int threadsBefore_ = 0;
    bool armed_ = false;
};

} // namespace bench
