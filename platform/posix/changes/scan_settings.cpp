#include "platform/posix/changes/scan_settings.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace nolvar::win32 {

namespace {

constexpr std::int64_t kDefaultStallSeconds = 15;

// -1: not set.
std::atomic<std::int64_t> gInterval{-1};
std::atomic<std::int64_t> gStall{-1};

std::optional<std::int64_t> FromEnvironment() {
    const char* value = std::getenv("NOLVAR_SCAN_INTERVAL");
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(value, &end, 10);
    if (errno != 0 || *end != '\0' || seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

std::int64_t ScanIntervalSeconds() {
    const std::int64_t set = gInterval.load();
    if (set >= 0)
        return set;
    return FromEnvironment().value_or(kDefaultScanIntervalSeconds);
}

void SetScanInterval(std::optional<std::int64_t> seconds) {
    gInterval.store(seconds && *seconds >= 0 ? *seconds : -1);
}

std::int64_t ScanStallSeconds() {
    const std::int64_t set = gStall.load();
    return set > 0 ? set : kDefaultStallSeconds;
}

void SetScanStallBound(std::optional<std::int64_t> seconds) {
    gStall.store(seconds && *seconds > 0 ? *seconds : -1);
}

std::string ScanWarningText(DWORD code) {
    if (code == ERROR_CHANGES_FOUND_BY_SCANNING) {
        const std::int64_t interval = ScanIntervalSeconds();
        const std::string what = "Its filesystem does not report changes made by other machines "
                                 "or through the backing store";
        if (interval == 0)
            return what + ", and scanning is turned off: they are not found.\r\n";
        return what + ": they are found by scanning, every " + std::to_string(interval) +
               (interval == 1 ? " second" : " seconds") + ".\r\n";
    }
    if (code == ERROR_SCAN_NOT_ANSWERED)
        return "Its filesystem has not answered a scan for " + std::to_string(ScanStallSeconds()) +
               " seconds: changes made by other machines or through the backing store are not "
               "found until it does.\r\n";
    return {};
}

} // namespace nolvar::win32
