// The console program's main thread waits here, without timers: a stop request (a signal on
// POSIX, Ctrl-C or Ctrl-Break on Windows) or a call handed over by a watcher wakes it.
#pragma once

#include "rtl/file_routines.h"

#include <chrono>
#include <memory>

/// At most one exists at a time; it must outlive every thread that may call Wake. POSIX:
/// SIGINT, SIGTERM and SIGHUP through a signalfd, wake-ups through an eventfd. Windows: a console
/// control handler sets a stop event, wake-ups set an event of their own.
class MainLoop {
  public:
    /// What ended a Wait.
    enum class Event { Wake, Signal };

    /// On POSIX it blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so it must run before
    /// any other thread is started: threads inherit the mask, and a signal the kernel hands to a
    /// thread that does not block it would kill the process instead of reaching the loop.
    /// Throws std::system_error when it cannot be set up.
    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    /// Makes the current or next Wait return Wake. Safe from any thread; fits TWakeMainThread.
    static void Wake();

    /// Blocks until a stop request or a wake-up arrives; a pending stop wins over a wake-up.
    Event Wait();

    /// Ready while a stop request is pending (a readable descriptor, a signalled event); for
    /// other waits that must give way to one, such as WriteAll's.
    TFileHandle::Native StopHandle() const;

    /// A handle, owned by the loop, that becomes ready once after has passed (a timerfd, a
    /// waitable timer): the stop for the last writes after a stop request, so that a reader
    /// that takes nothing cannot keep the program from ending. Each call starts it anew.
    TFileHandle::Native Deadline(std::chrono::milliseconds after);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
