// The thread class and the hand-over of calls to the main thread.
#pragma once

#include "sysutils.h"

#include <atomic>
#include <exception>
#include <functional>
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

/// Runs, on the main thread, every call queued by Synchronize, oldest first. Waits up to
/// timeoutMs (-1: without limit) for a first call when none is queued. Returns whether any ran.
/// Does nothing once the hand-over has been closed.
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
    /// The exception that left Execute, held until the object is destroyed.
    std::exception_ptr FatalException() const { return fatalException_; }

    /// When set before Resume, the thread procedure destroys the object on its own thread.
    bool FreeOnTerminate = false;
    /// Run through Synchronize by DoTerminate when assigned.
    TThreadMethod OnTerminate;

    /// Runs method on the main thread and waits for it; an exception that the method raises
    /// is raised again here. On the main thread itself the method runs at once.
    static void Synchronize(const TThreadMethod& method);

    /// Destroying a thread whose procedure has not finished terminates it and waits for it.
    virtual ~TThread();

protected:
    /// Creates the operating-system thread at once; it runs nothing before Resume when
    /// createSuspended is set. Raises EThread when the thread cannot be created.
    explicit TThread(bool createSuspended);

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
