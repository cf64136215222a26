// What the thread class needs from the hand-over queue beyond the public routines.
#pragma once

#include <functional>

namespace rtl_detail {

/// On the main thread: runs handed-over calls until done() holds, so that waiting for a
/// thread that itself waits in Synchronize cannot deadlock. done() is checked under the
/// queue's lock; whoever makes it true calls WakeMainThreadWaiters afterwards.
void RunSynchronizeUntil(const std::function<bool()>& done);

/// Wakes a main thread blocked in RunSynchronizeUntil so that it checks its condition again.
void WakeMainThreadWaiters();

} // namespace rtl_detail
