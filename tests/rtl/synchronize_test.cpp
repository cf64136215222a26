// Handing calls over to the main thread: order, errors, nesting and waiting.

#include "rtl/classes.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using testing_support::waitUntil;

namespace {

std::atomic<int> wakeCount{0};

void CountWake() {
    wakeCount.fetch_add(1);
}

/// Counts the wake-ups, which Synchronize sends only once its call is queued: a test can
/// therefore queue calls from several threads in an order of its choosing.
class SynchronizeTest : public testing::Test {
  protected:
    void SetUp() override {
        wakeCount.store(0);
        SetWakeMainThread(&CountWake);
    }
    void TearDown() override {
        // Nothing may stay queued for the next test.
        while (CheckSynchronize())
            ;
        for (std::thread& t : threads_)
            t.join();
        SetWakeMainThread(nullptr);
    }

    /// Starts a thread that synchronizes method, and returns once the call is queued.
    void QueueFromNewThread(TThreadMethod method) {
        const int queuedBefore = wakeCount.load();
        threads_.emplace_back([method = std::move(method)] { TThread::Synchronize(method); });
        ASSERT_TRUE(waitUntil([&] { return wakeCount.load() > queuedBefore; }));
    }

    std::vector<std::thread> threads_;
};

struct Refused : Exception {
    using Exception::Exception;
};

} // namespace

TEST_F(SynchronizeTest, OnTheMainThreadRunsInlineAndRaisesDirectly) {
    bool ran = false;
    TThread::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(wakeCount.load(), 0);
    EXPECT_THROW(TThread::Synchronize([] { throw Refused("inline"); }), Refused);
    EXPECT_FALSE(CheckSynchronize());
}

TEST_F(SynchronizeTest, CallsFromSeveralThreadsRunOldestFirstOnTheMainThread) {
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    for (int i = 0; i < 5; ++i)
        QueueFromNewThread([&order, &ranOn, i] {
            order.push_back(i);
            ranOn.push_back(std::this_thread::get_id());
        });
    EXPECT_TRUE(order.empty()) << "nothing runs before the main thread asks";
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& id : ranOn)
        EXPECT_EQ(id, MainThreadID());
    EXPECT_FALSE(CheckSynchronize()) << "every queued call ran once";
}

TEST_F(SynchronizeTest, CallerWaitsForItsCallAndGetsItsExceptionBack) {
    std::atomic<bool> returned{false};
    std::string caught;
    threads_.emplace_back([&] {
        try {
            TThread::Synchronize([] { throw Refused("from the main thread"); });
        } catch (const Refused& e) {
            caught = e.Message();
        }
        returned.store(true);
    });
    ASSERT_TRUE(waitUntil([] { return wakeCount.load() == 1; }));
    EXPECT_FALSE(returned.load()) << "the caller must block until its call has run";
    EXPECT_NO_THROW(CheckSynchronize());
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
    EXPECT_EQ(caught, "from the main thread");
}

TEST_F(SynchronizeTest, ACallMayRunTheQueueAgainFromANestedLoop) {
    std::vector<std::string> steps;
    QueueFromNewThread([&] {
        steps.push_back("outer begins");
        // As a modal box's loop would, while the outer call is still running.
        CheckSynchronize();
        steps.push_back("outer ends");
    });
    QueueFromNewThread([&] { steps.push_back("inner"); });
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(steps, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
}

TEST_F(SynchronizeTest, WaitsForAFirstCallOnlyAsLongAsAsked) {
    EXPECT_FALSE(CheckSynchronize(20));

    std::atomic<bool> ran{false};
    threads_.emplace_back([&] { TThread::Synchronize([&] { ran.store(true); }); });
    // Without a limit the wait ends with the first call, whenever it comes.
    EXPECT_TRUE(CheckSynchronize(-1));
    EXPECT_TRUE(ran.load());
}

TEST_F(SynchronizeTest, CheckSynchronizeRefusesOtherThreads) {
    bool refused = false;
    std::thread([&] {
        try {
            CheckSynchronize();
        } catch (const EThread&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);
}
