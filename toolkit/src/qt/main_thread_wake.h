// Lets other threads wake the Qt event loop so that it runs their handed-over calls.
#pragma once

namespace toolkit_detail {

/// Installs the wake-up with the run-time library; the calls then run from the Qt event loop,
/// including the nested loops of modal boxes. Main thread only.
void InstallMainThreadWake();
/// Disconnects the wake-up; later wake-ups from other threads are ignored. Main thread only.
void RemoveMainThreadWake();

} // namespace toolkit_detail
