#include "platform/posix/gather_pause.h"

#include <poll.h>
#include <time.h>

namespace nolvar::win32 {

bool GatherUnlessStopped(int stopFd) {
    constexpr long kGatherNs = 500'000;
    pollfd stop = {stopFd, POLLIN, 0};
    const timespec gather = {0, kGatherNs};
    return ::ppoll(&stop, 1, &gather, nullptr) <= 0 || !stop.revents;
}

} // namespace nolvar::win32
