#include "toolkit/src/qt/main_thread_wake.h"

#include "rtl/classes.h"

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace toolkit_detail {
namespace {

// The wake-up function is a plain pointer the run-time library may call from any thread at
// any time, also while the Qt application is being torn down; the lock keeps the target alive
// for the duration of each post.
std::mutex targetLock;
std::unique_ptr<QObject> target;
// One posted event is enough however many threads queue calls before it is delivered.
std::atomic<bool> wakePending{false};

void RunHandedOverCalls() {
    wakePending.store(false);
    try {
        CheckSynchronize();
    } catch (...) {
        // A handed-over call's error goes back to its own thread; nothing may leave here
        // into the event loop.
    }
}

void WakeMainThread() {
    if (wakePending.exchange(true))
        return;
    std::lock_guard lk(targetLock);
    if (target)
        QMetaObject::invokeMethod(target.get(), &RunHandedOverCalls, Qt::QueuedConnection);
}

} // namespace

void InstallMainThreadWake() {
    {
        std::lock_guard lk(targetLock);
        target = std::make_unique<QObject>();
    }
    wakePending.store(false);
    SetWakeMainThread(&WakeMainThread);
    // Calls queued before the wake-up existed would otherwise wait for the next one.
    WakeMainThread();
}

void RemoveMainThreadWake() {
    SetWakeMainThread(nullptr);
    std::lock_guard lk(targetLock);
    target.reset();
}

} // namespace toolkit_detail
