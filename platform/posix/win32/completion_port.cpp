#include "platform/posix/win32/completion_port.h"

#include <chrono>

namespace nolvar::win32 {

bool CompletionPort::Post(const CompletionPacket& packet) {
    return Post(packet, Reserve());
}

bool CompletionPort::Post(const CompletionPacket& packet, Reserved&& reserved) {
    reserved.front() = packet;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        packets_.splice(packets_.end(), reserved, reserved.begin());
    }
    ready_.notify_one();
    return true;
}

CompletionPort::WaitResult CompletionPort::Wait(DWORD milliseconds, CompletionPacket& packet) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return closed_ || !packets_.empty(); };
    if (milliseconds == INFINITE)
        ready_.wait(lock, ready);
    else if (!ready_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return WaitResult::Timeout;
    if (closed_)
        return WaitResult::Closed;
    packet = packets_.front();
    packets_.pop_front();
    return WaitResult::Packet;
}

void CompletionPort::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        packets_.clear();
    }
    ready_.notify_all();
}

} // namespace nolvar::win32
