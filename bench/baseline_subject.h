// The yardstick: the plainest recursive inotify loop that does the same job.
#pragma once

#include "subject.h"

#include <thread>
#include <unordered_map>

namespace bench {

/// Watches every folder of the tree with inotify on one thread, adds (and scans) new folders
/// as they appear, and reads the first 3 bytes of every file closed after writing or moved
/// into place. After a queue overflow it tests every file of the tree again.
class BaselineSubject : public InProcessSubject {
  public:
    BaselineSubject() = default;
    ~BaselineSubject() override;

    std::string Name() const override { return "baseline"; }
    void Arm(const std::string& root, HitLog& log) override;
    void WaitForHits(HitLog& log, int quietMs) override { log.WaitUntilSettled(quietMs); }
    void Disarm() override;

  private:
    void Loop();
    void HandleEvents(const char* buffer, long length);
    /// Watches folder and everything below it; with scanFiles, tests the files found too.
    void AddTree(const std::string& folder, bool scanFiles);
    void TestFile(const std::string& path);

    std::string root_;
    int inotify_ = -1;
    int stop_ = -1;
    HitLog* log_ = nullptr;
    std::unordered_map<int, std::string> folders_;
    std::thread thread_;
};

} // namespace bench
