// The thread class's lifecycle: start gate, stop flag, fatal exception, self-destruction.

#include "rtl/classes.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using testing_support::waitUntil;

namespace {

/// Whatever a test thread saw; it outlives the thread object, which may free itself.
struct Observations {
    std::atomic<bool> executed{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> sawTerminated{false};
    std::thread::id executeThread;
    std::thread::id destructorThread;
};

/// Records where Execute and the destructor ran; Execute raises when asked to.
class RecordingThread : public TThread {
  public:
    explicit RecordingThread(Observations& seen, bool raise = false)
        : TThread(true), seen_(seen), raise_(raise) {}
    ~RecordingThread() override {
        TerminateAndWait();
        seen_.destructorThread = std::this_thread::get_id();
        seen_.destroyed.store(true);
    }

  protected:
    void Execute() override {
        seen_.executeThread = std::this_thread::get_id();
        seen_.executed.store(true);
        if (raise_)
            throw std::runtime_error("lost in Execute");
    }

  private:
    Observations& seen_;
    const bool raise_;
};

/// Runs until told to stop, handing a call to the main thread on every round.
class SynchronizingLoopThread : public TThread {
  public:
    explicit SynchronizingLoopThread(Observations& seen) : TThread(true), seen_(seen) {}
    ~SynchronizingLoopThread() override { TerminateAndWait(); }

  protected:
    void Execute() override {
        while (!Terminated())
            Synchronize([] {});
        seen_.sawTerminated.store(true);
    }

  private:
    Observations& seen_;
};

} // namespace

TEST(ThreadLifecycle, TerminateBeforeResumeSkipsExecute) {
    Observations seen;
    auto thread = std::make_unique<RecordingThread>(seen);
    thread->Terminate();
    thread->Resume();
    ASSERT_TRUE(waitUntil([&] { return thread->Finished(); }));
    EXPECT_FALSE(seen.executed.load());
}

TEST(ThreadLifecycle, NothingRunsBeforeResume) {
    Observations seen;
    auto thread = std::make_unique<RecordingThread>(seen);
    // Destroying a thread that was never resumed starts it only to let it end without Execute.
    thread.reset();
    EXPECT_FALSE(seen.executed.load());
    EXPECT_TRUE(seen.destroyed.load());
}

TEST(ThreadLifecycle, ExecuteRunsOnItsOwnThreadAfterResume) {
    Observations seen;
    auto thread = std::make_unique<RecordingThread>(seen);
    thread->Resume();
    thread->Resume(); // a second Resume on a running thread does nothing
    ASSERT_TRUE(waitUntil([&] { return thread->Finished(); }));
    EXPECT_TRUE(seen.executed.load());
    EXPECT_NE(seen.executeThread, std::this_thread::get_id());
}

TEST(ThreadLifecycle, ExceptionFromExecuteIsHeldNotPropagated) {
    Observations seen;
    RecordingThread thread(seen, true);
    thread.Resume();
    ASSERT_TRUE(waitUntil([&] { return thread.Finished(); }));
    ASSERT_TRUE(thread.FatalException());
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "lost in Execute");
    }
}

/// Whether Execute raises: the object frees itself either way.
class FreeOnTerminate : public testing::TestWithParam<bool> {};

TEST_P(FreeOnTerminate, DestroysTheObjectOnItsOwnThread) {
    Observations seen;
    auto* thread = new RecordingThread(seen, GetParam()); // frees itself
    thread->FreeOnTerminate = true;
    thread->Resume();
    ASSERT_TRUE(waitUntil([&] { return seen.destroyed.load(); }));
    EXPECT_TRUE(seen.executed.load());
    EXPECT_EQ(seen.destructorThread, seen.executeThread);
    EXPECT_NE(seen.destructorThread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(ThreadLifecycle, FreeOnTerminate, testing::Values(false, true),
                         [](const auto& row) {
                             return row.param ? "ExecuteRaised" : "ExecuteReturned";
                         });

TEST(ThreadLifecycle, OnTerminateRunsOnTheMainThreadBeforeTheThreadIsFinished) {
    Observations seen;
    RecordingThread thread(seen);
    std::atomic<bool> ran{false};
    bool finishedWhenRun = true;
    std::thread::id ranOn;
    thread.OnTerminate = [&] {
        ranOn = std::this_thread::get_id();
        finishedWhenRun = thread.Finished();
        ran.store(true);
    };
    thread.Resume();
    ASSERT_TRUE(waitUntil([&] { return thread.Finished(); }, std::chrono::seconds(10),
                          [] { CheckSynchronize(); }));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(finishedWhenRun);
    EXPECT_TRUE(seen.executed.load());
}

TEST(ThreadLifecycle, DestroyingARunningThreadStopsItAndWaits) {
    Observations seen;
    auto thread = std::make_unique<SynchronizingLoopThread>(seen);
    thread->Resume();
    // The thread is (or soon will be) blocked in Synchronize waiting for this very thread:
    // destruction has to serve it instead of simply joining.
    ASSERT_TRUE(CheckSynchronize(10000));
    thread.reset();
    EXPECT_TRUE(seen.sawTerminated.load());
}

/// Hands one call to the main thread, then ends on its own.
class OneCallThread : public TThread {
  public:
    OneCallThread() : TThread(true) { Resume(); }
    ~OneCallThread() override { TerminateAndWait(); }
    bool callRan = false;
    std::atomic<bool> executeEnded{false};

  protected:
    void Execute() override {
        Synchronize([this] { callRan = true; });
        executeEnded.store(true);
    }
};

TEST(ThreadLifecycle, WaitForLetsTheThreadFinishAndServesItsCalls) {
    // Waiting right after the start: the thread must neither be stopped before Execute nor be
    // left blocked on the main thread.
    OneCallThread thread;
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_TRUE(thread.callRan);
    EXPECT_TRUE(thread.executeEnded.load());
}

TEST(ThreadLifecycle, DestroyingFromAnotherThreadJoinsWithoutTheMainThread) {
    Observations seen;
    auto thread = std::make_unique<RecordingThread>(seen);
    thread->Resume();
    std::thread([&] { thread.reset(); }).join();
    EXPECT_TRUE(seen.destroyed.load());
}
