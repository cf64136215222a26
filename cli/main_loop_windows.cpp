#include "cli/main_loop.h"

#include <windows.h>

#include <atomic>
#include <system_error>

namespace {

/// An event handle owned for the loop's life.
struct OwnedEvent {
    HANDLE handle = nullptr;
    explicit OwnedEvent(BOOL manualReset)
        : handle(CreateEventA(nullptr, manualReset, FALSE, nullptr)) {
        if (!handle)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "CreateEvent");
    }
    ~OwnedEvent() { CloseHandle(handle); }
    OwnedEvent(const OwnedEvent&) = delete;
    OwnedEvent& operator=(const OwnedEvent&) = delete;
};

// The console control handler runs on a thread the system starts, and a watcher thread may
// wake the loop at any time: both reach the events through these.
std::atomic<HANDLE> currentStopEvent{nullptr};
std::atomic<HANDLE> currentWakeEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (const HANDLE stop = currentStopEvent.load()) {
            SetEvent(stop);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

struct MainLoop::State {
    // Manual reset: a stop stays pending for every wait that looks at it.
    OwnedEvent stop{TRUE};
    // Auto reset: a wait that returns Wake has consumed it, so a call queued while the caller
    // runs the queued ones sets it again and wakes the next Wait.
    OwnedEvent wake{FALSE};
    // Manual reset, made on first use.
    HANDLE deadline = nullptr;
    State() = default;
    ~State() {
        if (deadline)
            CloseHandle(deadline);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

MainLoop::MainLoop() : state_(std::make_unique<State>()) {
    currentStopEvent.store(state_->stop.handle);
    currentWakeEvent.store(state_->wake.handle);
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        currentStopEvent.store(nullptr);
        currentWakeEvent.store(nullptr);
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "SetConsoleCtrlHandler");
    }
}

MainLoop::~MainLoop() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    currentStopEvent.store(nullptr);
    currentWakeEvent.store(nullptr);
}

void MainLoop::Wake() {
    if (const HANDLE wake = currentWakeEvent.load())
        SetEvent(wake);
}

MainLoop::Event MainLoop::Wait() {
    // When both are set the lower index is reported: the stop wins.
    const HANDLE events[2] = {state_->stop.handle, state_->wake.handle};
    for (;;) {
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0)
            return Event::Signal;
        if (result == WAIT_OBJECT_0 + 1)
            return Event::Wake;
        if (result == WAIT_FAILED)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "WaitForMultipleObjects");
    }
}

TFileHandle::Native MainLoop::StopHandle() const {
    return reinterpret_cast<TFileHandle::Native>(state_->stop.handle);
}

TFileHandle::Native MainLoop::Deadline(std::chrono::milliseconds after) {
    if (!state_->deadline) {
        state_->deadline = CreateWaitableTimerA(nullptr, TRUE, nullptr);
        if (!state_->deadline)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "CreateWaitableTimer");
    }
    // Negative: relative to now, in 100-nanosecond units.
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(after.count()) * 10000;
    if (!SetWaitableTimer(state_->deadline, &due, 0, nullptr, nullptr, FALSE))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "SetWaitableTimer");
    return reinterpret_cast<TFileHandle::Native>(state_->deadline);
}
