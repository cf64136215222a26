#include "tests/support/process_state.h"

#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <thread>

namespace testing_support {

namespace {

/// Calls visit with the id of every thread of this process.
template <class Visit> void ForEachThread(Visit visit) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self)
            visit(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
}

/// The processor time a thread has used so far, in 100 ns units; 0 when it cannot be asked.
std::uint64_t TimeUsed(DWORD threadId) {
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
    if (!thread)
        return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    std::uint64_t used = 0;
    if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
        const auto value = [](const FILETIME& time) {
            return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        };
        used = value(kernel) + value(user);
    }
    CloseHandle(thread);
    return used;
}

} // namespace

int openFileDescriptors() {
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0)
        return static_cast<int>(handles);
    // Wine answers 0; there every handle value a small test process may hold (multiples of
    // four, up to 4096 handles) is tried instead.
    constexpr std::uintptr_t kHighestTried = 1u << 14;
    int open = 0;
    for (std::uintptr_t value = 4; value <= kHighestTried; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++open;
    }
    return open;
}

int threadCount() {
    int n = 0;
    ForEachThread([&](DWORD) { ++n; });
    return n;
}

bool otherThreadsAsleep() {
    // Windows tells no thread's state without the native API; a thread that used no processor
    // time over a short while is taken as blocked.
    const DWORD self = GetCurrentThreadId();
    std::map<DWORD, std::uint64_t> before;
    ForEachThread([&](DWORD id) {
        if (id != self)
            before[id] = TimeUsed(id);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool asleep = true;
    ForEachThread([&](DWORD id) {
        const auto earlier = before.find(id);
        if (earlier != before.end() && TimeUsed(id) != earlier->second)
            asleep = false;
    });
    return asleep;
}

std::string wineVersion() {
    // Wine's ntdll exports its version; Windows' does not.
    using WineGetVersion = const char* (*)();
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll)
        return {};
    const auto get = reinterpret_cast<WineGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return get ? std::string(get()) : std::string();
}

} // namespace testing_support
