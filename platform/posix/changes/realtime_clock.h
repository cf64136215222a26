// The clock that file status-change times are taken from.
#pragma once

#include <time.h>

#include <cstdint>

namespace nolvar::win32 {

/// Nanoseconds of CLOCK_REALTIME: comparable with a file's ctime.
inline std::int64_t RealtimeNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace nolvar::win32
