// The layer's descriptors use the shared owner.
#pragma once

#include "platform/posix/fd/unique_fd.h"

namespace nolvar::win32 {
using nolvar::posix::UniqueFd;
} // namespace nolvar::win32
