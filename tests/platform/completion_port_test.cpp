// Handles, completion ports and the per-thread last error.
#include <windows.h>

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

// Whether thread tid of this process is asleep (state S), i.e. blocked in a wait.
bool IsAsleep(pid_t tid) {
    // A thread that has already exited has no stat file, so the line stays empty, no parenthesis
    // is found and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name sits in parentheses and may itself contain spaces or a closing one, so the
    // search runs from the end. In "7 (a) b) S 1" the last one is at index 7 and the state letter
    // at index 9.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'S';
}

// INVALID_HANDLE_VALUE with no existing port asks for a fresh port bound to no file. The caller
// owns the handle and must close it.
HANDLE NewPort() {
    return CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
}

TEST(Handles, ValuesAreNeverReusedAndAStalePortTakesNoPacket) {
    HANDLE first = NewPort();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(CloseHandle(first));
    HANDLE second = NewPort();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    // A stop packet aimed at the closed port must fail and must not reach the new one.
    EXPECT_FALSE(PostQueuedCompletionStatus(first, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD bytes = 7;
    ULONG_PTR key = 7;
    // Starts non-null so that the null checked below can only have been written by the call.
    OVERLAPPED* overlapped = reinterpret_cast<OVERLAPPED*>(1);
    // A timeout of 0 polls: an empty port answers at once instead of blocking the test.
    EXPECT_FALSE(GetQueuedCompletionStatus(second, &bytes, &key, &overlapped, 0));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    EXPECT_EQ(overlapped, nullptr);
    CloseHandle(second);
}

TEST(Handles, ClosingTwiceOrClosingNothingFailsHarmlessly) {
    HANDLE port = NewPort();
    ASSERT_TRUE(CloseHandle(port));
    for (HANDLE h : {port, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        // Cleared on each round, or the error left by the previous handle would satisfy the check.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(CompletionPort, DeliversPostedPacketsInOrder) {
    HANDLE port = NewPort();
    OVERLAPPED ov{};
    // The two packets differ in every field, so a swapped order shows up. The address of ov is
    // only compared.
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 11, 22, &ov));
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 0, nullptr));

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* got = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &got, INFINITE));
    EXPECT_EQ(bytes, 11u);
    EXPECT_EQ(key, 22u);
    EXPECT_EQ(got, &ov);
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &got, INFINITE));
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(got, nullptr);
    CloseHandle(port);
}

TEST(CompletionPort, WaiterWakesOnPostAndOnClose) {
    HANDLE port = NewPort();
    std::atomic<pid_t> waiter{0};
    auto wait = [port, &waiter] {
        // Stored before the wait begins, so a non-zero id alone does not prove that the thread is
        // blocked.
        waiter.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = reinterpret_cast<OVERLAPPED*>(1);
        const BOOL ok = GetQueuedCompletionStatus(port, &bytes, &key, &ov, INFINITE);
        // The last error belongs to the calling thread, so it has to be read here and carried back
        // through the future.
        return std::make_pair(ok, ok ? static_cast<DWORD>(key) : GetLastError());
    };

    auto woken = std::async(std::launch::async, wait);
    // The post may come before or after the thread starts waiting; a queued packet is kept, so the
    // result is 42 either way.
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 42, nullptr));
    EXPECT_EQ(woken.get(), std::make_pair(TRUE, DWORD{42}));

    // Closing the port while a thread waits on it releases that thread.
    waiter.store(0);
    auto abandoned = std::async(std::launch::async, wait);
    // Closing before the thread is blocked could test a call on a closed handle instead of an
    // interrupted wait. The id was reset to 0 so that the first waiter's cannot be mistaken for
    // this one's.
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return waiter.load() && IsAsleep(waiter.load()); }));
    ASSERT_TRUE(CloseHandle(port));
    ASSERT_EQ(abandoned.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(abandoned.get(), std::make_pair(FALSE, ERROR_ABANDONED_WAIT_0));
}

TEST(CompletionPort, RefusesInvalidHandles) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = reinterpret_cast<OVERLAPPED*>(1);
    // Even with INFINITE, a bad handle has to be refused immediately.
    EXPECT_FALSE(GetQueuedCompletionStatus(INVALID_HANDLE_VALUE, &bytes, &key, &ov, INFINITE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ov, nullptr);

    HANDLE bogus = reinterpret_cast<HANDLE>(0x7777777777770);
    EXPECT_EQ(CreateIoCompletionPort(bogus, nullptr, 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A port is not a file: it cannot be bound to another port.
    HANDLE port = NewPort();
    // The handle is valid but of the wrong kind, hence a different error from the unknown handle
    // above.
    EXPECT_EQ(CreateIoCompletionPort(port, nullptr, 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(port);
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // A new thread starts without an error, whatever its creator has set. Joining first ensures
    // the other thread's ERROR_DISK_FULL is already set when this thread's value is checked.
    std::thread([] {
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_DISK_FULL);
    }).join();
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace
