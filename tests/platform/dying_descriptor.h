// A change layer whose kernel descriptor dies at a chosen moment and cannot be had again: a
// watch the system ends for good, caused through the layer's seams on either backend.
#pragma once

/// Puts the failing calls in place for its lifetime. Only one may exist at a time, and every
/// watch that used the calls must have ended before it goes.
class DyingDescriptor {
  public:
    DyingDescriptor();
    ~DyingDescriptor();
    DyingDescriptor(const DyingDescriptor&) = delete;
    DyingDescriptor& operator=(const DyingDescriptor&) = delete;

    /// The next read of either backend fails as a dead descriptor does (EIO), and every later
    /// request for a descriptor is refused (EMFILE).
    void KillAtNextRead();
};
