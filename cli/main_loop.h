// The console program's main thread waits here, without timers: a stop signal or a call
// handed over by a watcher wakes it.
#pragma once

#include "platform/posix/fd/unique_fd.h"

#include <atomic>

/// Receives SIGINT and SIGTERM through a signalfd and wake-ups through an eventfd. At most one
/// exists at a time; it must outlive every thread that may call Wake.
class MainLoop {
  public:
    /// What ended a Wait.
    enum class Event { Wake, Signal };

    /// Blocks SIGINT and SIGTERM in the calling thread, so it must run before any other thread
    /// is started: threads inherit the mask, and a signal the kernel hands to a thread that
    /// does not block it would kill the process instead of reaching the signalfd.
    /// Throws std::system_error when a descriptor cannot be opened.
    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    /// Makes the current or next Wait return Wake. Safe from any thread; fits TWakeMainThread.
    static void Wake();

    /// Blocks until a signal or a wake-up arrives; a pending signal wins over a wake-up.
    Event Wait();

    /// Readable while a stop signal is pending; for other waits that must give way to one.
    int StopFd() const { return signalFd_.get(); }

  private:
    nolvar::posix::UniqueFd signalFd_;
    nolvar::posix::UniqueFd wakeFd_;
    static std::atomic<int> currentWakeFd_;
};
