// The thread class: a suspended start, cooperative stop and self-destruction on its own thread.

#include "rtl/classes.h"
#include "rtl/src/main_thread_wait.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

struct TThread::StartGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;

    void Open() {
        // Notified under the lock: a thread freeing itself destroys the gate as soon as it can
        // take the lock after waking.
        std::lock_guard lk(lock);
        open = true;
        opened.notify_all();
    }

    void WaitOpen() {
        std::unique_lock lk(lock);
        opened.wait(lk, [this] { return open; });
    }
};

namespace {

DWORD Win32CodeFor(const std::error_code& code) {
    switch (code.value()) {
    case EAGAIN:
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_SUCCESS;
    }
}

std::string CreationErrorText(const std::system_error& error) {
    const DWORD code = Win32CodeFor(error.code());
    std::string text = code == ERROR_SUCCESS ? std::string() : SysErrorMessage(code);
    return text.empty() ? error.code().message() : text;
}

} // namespace

TThread::TThread(bool createSuspended) : gate_(std::make_unique<StartGate>()) {
    if (!createSuspended)
        gate_->Open();
    try {
        thread_ = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error& error) {
        throw EThread("Thread creation error: " + CreationErrorText(error));
    }
}

TThread::~TThread() {
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // Freed by its own thread procedure: nobody is left to join it.
        thread_.detach();
        return;
    }
    TerminateAndWait();
}

void TThread::Resume() {
    gate_->Open();
}

void TThread::WaitFor() {
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;
    // The thread may be blocked in Synchronize waiting for the main thread; joining it there
    // without running its call would never return.
    if (std::this_thread::get_id() == MainThreadID())
        rtl_detail::RunSynchronizeUntil([this] { return finished_.load(); });
    thread_.join();
}

void TThread::TerminateAndWait() {
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;
    Terminate();
    gate_->Open();
    WaitFor();
}

void TThread::DoTerminate() {
    if (OnTerminate)
        Synchronize(OnTerminate);
}

void TThread::ThreadProc() {
    gate_->WaitOpen();
    if (!Terminated()) {
        try {
            Execute();
        } catch (...) {
            fatalException_ = std::current_exception();
        }
    }
    try {
        DoTerminate();
    } catch (...) {
        if (!fatalException_)
            fatalException_ = std::current_exception();
    }
    // Read before finishing: once finished_ is set, an owner on another thread may destroy us.
    const bool freeOnTerminate = FreeOnTerminate;
    finished_.store(true);
    rtl_detail::WakeMainThreadWaiters();
    if (freeOnTerminate)
        delete this; // the one place the object frees itself, on its own thread
}
