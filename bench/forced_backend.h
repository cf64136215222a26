// A subject whose change layer is forced onto one backend for its watch: the same program,
// measured once per backend in the same run.
#pragma once

#include "bench/subject.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace bench {

/// The backend the bench's other subjects use, so that their rows mean what they always did.
constexpr const char* kDefaultBackend = "inotify";

/// Sets NOLVAR_CHANGE_BACKEND for as long as it lives, for the programs started meanwhile, and
/// puts the bench's default back.
class ScopedBackend {
  public:
    explicit ScopedBackend(const std::string& backend) {
        ::setenv("NOLVAR_CHANGE_BACKEND", backend.c_str(), 1);
    }
    ~ScopedBackend() { ::setenv("NOLVAR_CHANGE_BACKEND", kDefaultBackend, 1); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;
};

/// Runs inner with NOLVAR_CHANGE_BACKEND set to backend while it arms (the layer chooses at
/// the first request, which the console program inherits and the watcher makes before it
/// says it is armed), under its own name.
class ForcedBackendSubject : public Subject {
  public:
    ForcedBackendSubject(std::unique_ptr<Subject> inner, std::string backend, std::string name)
        : inner_(std::move(inner)), backend_(std::move(backend)), name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    void Arm(const std::string& root, HitLog& log) override {
        const ScopedBackend forced(backend_);
        inner_->Arm(root, log);
    }
    void WaitForHits(HitLog& log, int quietMs) override { inner_->WaitForHits(log, quietMs); }
    void WakeMainThread() override { inner_->WakeMainThread(); }
    void Disarm() override { inner_->Disarm(); }
    void BeginMeasure() override { inner_->BeginMeasure(); }
    void EndMeasure() override { inner_->EndMeasure(); }
    double CpuSeconds() const override { return inner_->CpuSeconds(); }
    bool CountsChanges() const override { return inner_->CountsChanges(); }

  private:
    std::unique_ptr<Subject> inner_;
    std::string backend_;
    std::string name_;
};

} // namespace bench
