// The baseline's own reading of a file's first bytes: plain POSIX calls, nothing shared with
// the product, so that the yardstick does not move with it.
#pragma once

#include <string>

namespace bench {

/// Whether path starts with "MZ" and then 0x90 or 'P'; false when it cannot be read.
bool StartsWithExecutableHeader(const std::string& path);

} // namespace bench
