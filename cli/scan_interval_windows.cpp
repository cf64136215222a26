#include "cli/scan_interval.h"

// A watch on a share is told of every change by the share's server, whoever made it: there is
// nothing to scan.
void UseScanInterval(std::optional<std::int64_t>) {}
