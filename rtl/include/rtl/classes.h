// The thread class and the hand-over of calls to the main thread.
#pragma once

#include "rtl/sysutils.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

/// A method that a thread hands to the main thread.
using TThreadMethod = std::function<void()>;

/// Raised when a thread cannot be created ("Thread creation error: %s").
class EThread : public Exception {
  public:
    using Exception::Exception;
};

/// The id of the thread that initialised the run-time library: the program's main thread.
std::thread::id MainThreadID();

/// Called by Synchronize after it queued a call, so that the main thread comes to run it.
/// The toolkit (or a console program) installs it; it must be safe to call from any thread.
using TWakeMainThread = void (*)();
void SetWakeMainThread(TWakeMainThread wake);

/// Runs, on the main thread, the calls queued by Synchronize, oldest first (those queued when
/// it starts; a call may itself call CheckSynchronize). Waits up to timeoutMs (negative: without
/// limit) for a first call when none is queued. Returns whether any ran. Does nothing once the
/// hand-over has been closed. Raises EThread when called on another thread.
bool CheckSynchronize(int timeoutMs = 0);

/// Closes the hand-over for good: no queued or later call runs on the main thread any more;
/// a thread that synchronizes from then on waits until the process ends. The application
/// object calls it when its message loop has ended, before its windows are destroyed.
void CloseSynchronize();

/// A thread object in the manner of the toolkit's thread class: created suspended, started by
/// Resume, stopped cooperatively through Terminated, and able to free itself when it ends.
class TThread {
  public:
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    /// Starts a suspended thread. Calling it on a running thread does nothing.
    void Resume();
    /// Sets Terminated and nothing else.
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }
    /// Whether the thread procedure has run to its end.
    bool Finished() const { return finished_.load(); }
    /// Waits until the thread procedure has ended, without terminating the thread; on the main
    /// thread it runs handed-over calls meanwhile. Not for a thread that frees itself, nor for
    /// one still suspended.
    void WaitFor();
    /// The exception that left Execute, held until the object is destroyed; read it once
    /// Finished() holds.
    std::exception_ptr FatalException() const { return fatalException_; }

    /// When set before Resume, the thread procedure destroys the object on its own thread.
    bool FreeOnTerminate = false;
    /// Run through Synchronize by DoTerminate when assigned.
    TThreadMethod OnTerminate;

    /// Runs method on the main thread and waits for it; an exception that the method raises
    /// is raised again here. On the main thread itself the method runs at once.
    static void Synchronize(const TThreadMethod& method);

    /// Destroying a thread whose procedure has not finished terminates it and waits for it
    /// (on the main thread, running handed-over calls meanwhile).
    virtual ~TThread();

  protected:
    /// Creates the operating-system thread at once; it runs nothing before Resume when
    /// createSuspended is set. Raises EThread when the thread cannot be created.
    /// With false the thread may start before a derived object is complete, so a derived class
    /// passes true and calls Resume as the last step of its own constructor.
    explicit TThread(bool createSuspended);

    /// Terminates the thread, starts it if suspended and waits for its procedure to end.
    /// A derived class whose Execute uses its own members calls this first in its destructor,
    /// since by the time ~TThread runs those members are gone.
    void TerminateAndWait();

    virtual void Execute() = 0;
    /// Called on the thread after Execute, whatever way Execute ended.
    virtual void DoTerminate();

  private:
    void ThreadProc();

    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::exception_ptr fatalException_;
    struct StartGate;
    std::unique_ptr<StartGate> gate_;
    std::thread thread_;
};
