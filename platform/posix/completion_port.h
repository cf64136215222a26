// I/O completion ports: a queue of completion packets that threads wait on.
#pragma once

#include "platform/posix/kernel_object.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace nolvar::win32 {

/// One completion: what a finished request (or a caller of PostQueuedCompletionStatus) reports.
struct CompletionPacket {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    DWORD error = ERROR_SUCCESS; ///< the request's failure, ERROR_SUCCESS when it succeeded
};

/// A port. Waiters block on a condition variable; nothing polls.
class CompletionPort final : public KernelObject {
  public:
    enum class WaitResult { Packet, Timeout, Closed };

    /// Queues a packet for one waiter; false once the port is closed (the packet is dropped).
    bool Post(const CompletionPacket& packet);
    /// Takes the oldest packet, waiting up to milliseconds (INFINITE: without limit).
    WaitResult Wait(DWORD milliseconds, CompletionPacket& packet);
    /// Wakes every waiter with Closed and drops the queued packets.
    void Close() override;

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<CompletionPacket> packets_;
    bool closed_ = false;
};

} // namespace nolvar::win32
