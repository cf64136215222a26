// The process-wide queue through which threads hand calls to the main thread.

#include "rtl/classes.h"
#include "rtl/src/main_thread_wait.h"
#include "base/immortal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

/// One call handed over by Synchronize; it lives on the caller's stack while the caller waits.
struct PendingCall {
    const TThreadMethod* method = nullptr;
    std::exception_ptr error;
    bool done = false;
    std::condition_variable finished;
};

struct SyncQueue {
    std::mutex lock;
    /// Signalled when a call is queued, the queue is closed or a thread ends.
    std::condition_variable changed;
    std::deque<PendingCall*> calls;
    bool closed = false;
};

// Threads may still be blocked in Synchronize while the process runs its static destructors,
// so the queue is never destroyed.
SyncQueue& Queue() {
    static nolvar::Immortal<SyncQueue> queue;
    return queue.get();
}

std::atomic<TWakeMainThread> wakeMainThread{nullptr};

std::thread::id& MainThreadSlot() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

// Whichever unit's static initialisation comes first records the id: that runs on the main
// thread before any other thread exists.
[[maybe_unused]] const bool mainThreadRecorded = (MainThreadSlot(), true);

bool OnMainThread() {
    return std::this_thread::get_id() == MainThreadSlot();
}

/// Takes the oldest call, runs it without holding the lock (the method may open a modal loop
/// that comes back here) and hands the result back to its caller. lk is held on entry and exit.
void RunOldestCall(SyncQueue& queue, std::unique_lock<std::mutex>& lk) {
    PendingCall* call = queue.calls.front();
    queue.calls.pop_front();
    lk.unlock();
    std::exception_ptr error;
    try {
        (*call->method)();
    } catch (...) {
        error = std::current_exception();
    }
    lk.lock();
    call->error = error;
    call->done = true;
    // Notified under the lock: the caller cannot wake up and destroy the call before this returns.
    call->finished.notify_one();
}

} // namespace

std::thread::id MainThreadID() {
    return MainThreadSlot();
}

void SetWakeMainThread(TWakeMainThread wake) {
    wakeMainThread.store(wake);
}

void TThread::Synchronize(const TThreadMethod& method) {
    if (OnMainThread()) {
        method();
        return;
    }
    SyncQueue& queue = Queue();
    PendingCall call;
    call.method = &method;
    std::unique_lock lk(queue.lock);
    if (queue.closed) {
        // The main thread runs nothing any more; the caller stays here until the process ends.
        call.finished.wait(lk, [] { return false; });
    }
    queue.calls.push_back(&call);
    lk.unlock();
    queue.changed.notify_all();
    if (TWakeMainThread wake = wakeMainThread.load())
        wake();
    lk.lock();
    call.finished.wait(lk, [&] { return call.done; });
    lk.unlock();
    if (call.error)
        std::rethrow_exception(call.error);
}

bool CheckSynchronize(int timeoutMs) {
    if (!OnMainThread())
        throw EThread("CheckSynchronize called from a thread that is not the main thread");
    SyncQueue& queue = Queue();
    std::unique_lock lk(queue.lock);
    const auto readyOrClosed = [&] { return queue.closed || !queue.calls.empty(); };
    if (timeoutMs < 0)
        queue.changed.wait(lk, readyOrClosed);
    else if (timeoutMs > 0)
        queue.changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), readyOrClosed);

    // Only the calls queued by now: threads that keep synchronizing must not hold the caller
    // (a message loop) here for ever.
    std::size_t budget = queue.calls.size();
    bool ran = false;
    while (budget-- > 0 && !queue.closed && !queue.calls.empty()) {
        RunOldestCall(queue, lk);
        ran = true;
    }
    return ran;
}

void CloseSynchronize() {
    SyncQueue& queue = Queue();
    {
        std::lock_guard lk(queue.lock);
        queue.closed = true;
    }
    queue.changed.notify_all();
}

namespace rtl_detail {

void RunSynchronizeUntil(const std::function<bool()>& done) {
    SyncQueue& queue = Queue();
    std::unique_lock lk(queue.lock);
    for (;;) {
        queue.changed.wait(lk, [&] { return done() || (!queue.closed && !queue.calls.empty()); });
        if (done())
            return;
        RunOldestCall(queue, lk);
    }
}

void WakeMainThreadWaiters() {
    SyncQueue& queue = Queue();
    {
        // Taking the lock orders the waiter's check of its condition against the change that
        // the caller made before calling here, so the wake-up cannot be lost.
        std::lock_guard lk(queue.lock);
    }
    queue.changed.notify_all();
}

} // namespace rtl_detail
