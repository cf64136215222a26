#include "cli/scan_interval.h"

#include "platform/posix/changes/scan_settings.h"

// The kernel's notifications miss what other machines, or the program behind a FUSE mount,
// change: the change layer scans those trees, as often as this says.
void UseScanInterval(std::optional<std::int64_t> seconds) {
    nolvar::win32::SetScanInterval(seconds);
}
