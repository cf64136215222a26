// The thread that reads a change session's kernel descriptor.
#pragma once

#include <windows.h>

#include "platform/posix/changes/change_desk.h"
#include "platform/posix/unique_fd.h"

#include <atomic>
#include <functional>
#include <thread>

namespace nolvar::win32 {

/// Waits in poll() for the session's events or a stop, lets the session read what arrived,
/// then lets the next events gather for half a millisecond: the kernel merges a file's repeated
/// writes meanwhile, and under load one read, one hand-over and one test serve many changes.
/// The first change after a quiet spell is still read at once, as poll() wakes for it, and a
/// stop ends the pause at once.
class ChangeReader {
  public:
    struct Session {
        /// Runs first, on the thread (optional): what it returns, Start returns, and the
        /// thread ends unless that is ERROR_SUCCESS.
        std::function<DWORD()> start;
        /// The descriptor to wait on; the session may replace it while it recovers.
        std::function<int()> descriptor;
        /// Events are ready to read.
        std::function<void()> drain;
        /// The descriptor died: the session starts over on a new one.
        std::function<void()> recover;
        /// A second descriptor to wait on (optional; -1 for none): the session reads it itself.
        std::function<int()> guard;
        /// The guard is readable, or Wake was called: the session looks at what it waits for.
        std::function<void()> woken;
        /// The mount table, polled for a change (optional; -1 for none).
        std::function<int()> mounts;
        /// The mount table changed.
        std::function<void()> mountsChanged;
    };

    explicit ChangeReader(ChangeDesk& desk) : desk_(desk) {}
    ~ChangeReader() { Stop(); }
    ChangeReader(const ChangeReader&) = delete;
    ChangeReader& operator=(const ChangeReader&) = delete;

    /// Starts the thread and waits for the session's start: ERROR_SUCCESS, or the Win32
    /// error that kept it from starting.
    DWORD Start(Session session);
    /// Stops and joins the thread; the session's calls have returned when it does.
    void Stop();
    /// True once a stop was asked: a long read ends early.
    bool Stopping() const { return stopping_.load(); }
    /// Has the thread call the session's woken soon; from any thread, without blocking.
    void Wake();

  private:
    DWORD StartSession();
    void Run();
    bool GatherUnlessStopped() const;

    ChangeDesk& desk_; // told of failures that end or interrupt the reading
    Session session_;
    UniqueFd stopFd_;
    UniqueFd wakeFd_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace nolvar::win32
