// What a test may ask about its own process and the system it runs on.
#pragma once

#include <string>

namespace testing_support {

/// Counts the open file descriptors (Windows: handles) and the threads of this process.
int openFileDescriptors();
int threadCount();

/// Whether every thread of this process but the calling one is blocked, not running.
bool otherThreadsAsleep();

/// The Wine version when the program runs under Wine's emulation of Windows, else "".
/// Tests of the change service skip the cases where Wine's emulation is known to differ from
/// what Windows does, naming the gap.
std::string wineVersion();

} // namespace testing_support
