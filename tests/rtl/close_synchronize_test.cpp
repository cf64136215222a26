// Closing the hand-over is for the rest of the process, so it has an executable of its own.

#include "rtl/classes.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::waitUntil;

namespace {

std::atomic<int> wakeCount{0};
// At namespace scope: the callers that never return refer to them until the process ends.
std::atomic<bool> queuedBeforeRan{false};
std::atomic<bool> queuedAfterRan{false};
std::atomic<bool> callerReturned{false};
std::atomic<bool> lateCallerStarted{false};

void CountWake() {
    wakeCount.fetch_add(1);
}

} // namespace

TEST(CloseSynchronize, NothingRunsOnTheMainThreadAfterwards) {
    SetWakeMainThread(&CountWake);

    // Both callers are detached: they stay blocked until the process ends, which must then
    // end normally around them.
    std::thread([] {
        TThread::Synchronize([] { queuedBeforeRan.store(true); });
        callerReturned.store(true);
    }).detach();
    ASSERT_TRUE(waitUntil([] { return wakeCount.load() == 1; }));

    CloseSynchronize();

    std::thread([] {
        lateCallerStarted.store(true);
        TThread::Synchronize([] { queuedAfterRan.store(true); });
        callerReturned.store(true);
    }).detach();
    ASSERT_TRUE(waitUntil([] { return lateCallerStarted.load(); }));

    EXPECT_FALSE(CheckSynchronize(0));
    // Once closed there is nothing to wait for: even an unlimited wait returns.
    EXPECT_FALSE(CheckSynchronize(-1));
    EXPECT_FALSE(queuedBeforeRan.load());
    EXPECT_FALSE(queuedAfterRan.load());
    EXPECT_FALSE(callerReturned.load());

    // The main thread itself is not handing anything over; its own calls still run.
    bool inlineRan = false;
    TThread::Synchronize([&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan);
}
