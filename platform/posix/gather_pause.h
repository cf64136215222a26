// The pause both change readers take after each read.
#pragma once

namespace nolvar::win32 {

/// Lets the next events gather for half a millisecond: the kernel merges a file's repeated
/// writes meanwhile, and under load one read, one hand-over and one test serve many changes.
/// The first change after a quiet spell is still read at once, as poll() wakes for it.
/// False when stopFd became readable (a stop) before the pause was over.
bool GatherUnlessStopped(int stopFd);

} // namespace nolvar::win32
