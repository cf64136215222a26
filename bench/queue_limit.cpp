/*
 * Swaps one kernel setting for the lifetime of an object: the constructor reads the old value
 * before it writes the new one, and the destructor writes the old one back.
 */
#include "bench/queue_limit.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace bench {

namespace {

const char kSetting[] = "/proc/sys/fs/inotify/max_queued_events";

int Read() {
    std::ifstream in(kSetting);
    int value = -1;
    in >> value;
    return value;
}

bool Write(int value) {
    std::ofstream out(kSetting);
    out << value << '\n';
    return static_cast<bool>(out.flush());
}

} // namespace

KernelQueueLimit::KernelQueueLimit(int events) {
    if (events <= 0)
        return;
    previous_ = Read();
    if (previous_ <= 0 || !Write(events))
        throw std::runtime_error("cannot set fs.inotify.max_queued_events");
}

KernelQueueLimit::~KernelQueueLimit() {
    // previous_ stays -1 when events was zero or less, so nothing is written back then.
    if (previous_ > 0)
        Write(previous_);
}

bool KernelQueueLimit::Possible() {
    return ::access(kSetting, W_OK) == 0;
}

} // namespace bench
