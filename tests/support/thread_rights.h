// Taking rights away from the calling thread only, so that a test run as root can see what an
// ordinary user sees while the test process keeps its own rights.
#pragma once

#include <initializer_list>

namespace testing_support {

/// Drops the given capabilities (CAP_...) from the calling thread's effective set; the raw
/// capset call changes that thread alone. False when the system refuses.
bool DropCapabilitiesOfThisThread(std::initializer_list<int> capabilities);

/// Takes back into the calling thread's effective set every capability it is permitted: what
/// DropCapabilitiesOfThisThread took away. False when the system refuses.
bool RestoreCapabilitiesOfThisThread();

/// Drops what lets root ignore permission bits (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH); true
/// at once for an ordinary user, who has neither.
bool HonourPermissionsOnThisThread();

} // namespace testing_support
