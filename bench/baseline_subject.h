// The yardstick: the plainest recursive inotify loop that does the same job.
#pragma once

#include "bench/subject.h"

#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace bench {

/// Does on one thread the work the layer and its caller do for the window's filter: watches
/// every folder of the tree with inotify, adds (and scans) new folders as they appear, and
/// tests the first 3 bytes of a file when it appears, when writing starts and when it is
/// closed after writing, after a stat that keeps devices and FIFOs from being opened. After a
/// queue overflow it tests every file of the tree again.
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
    std::unordered_set<std::string> writing_; // files whose write run has been tested
    std::thread thread_;
};

} // namespace bench
