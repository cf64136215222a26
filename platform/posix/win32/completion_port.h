// I/O completion ports: a queue of completion packets that threads wait on.
#pragma once

#include "platform/posix/win32/kernel_object.h"

#include <condition_variable>
#include <list>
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
    /// Room for one packet, taken when a request is accepted, so that the request's completion
    /// can always be queued: a completion that could not be queued would leave its caller
    /// waiting for good.
    using Reserved = std::list<CompletionPacket>;

    /// A reservation of one packet; raises std::bad_alloc.
    static Reserved Reserve() { return Reserved(1); }
    /// Queues a packet for one waiter; false once the port is closed (the packet is dropped).
    /// Raises std::bad_alloc.
    bool Post(const CompletionPacket& packet);
    /// Queues packet in the room reserved (one packet); never allocates.
    bool Post(const CompletionPacket& packet, Reserved&& reserved);
    /// Takes the oldest packet, waiting up to milliseconds (INFINITE: without limit).
    WaitResult Wait(DWORD milliseconds, CompletionPacket& packet);
    /// Wakes every waiter with Closed and drops the queued packets.
    void Close() override;

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::list<CompletionPacket> packets_;
    bool closed_ = false;
};

} // namespace nolvar::win32
