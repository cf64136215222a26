// The console program's watch: one watcher per folder, hits to standard output, arming and
// errors to standard error. Everything here runs on the main thread.
#pragma once

#include "cli/command_line.h"
#include "rtl/file_routines.h"

#include <cstddef>

namespace WatchSession {

/// Starts a watcher on every folder of the command line. Output waits give up as soon as
/// stop (MainLoop::StopHandle) is ready. Raises EThread when a watcher's thread cannot be created;
/// the watchers started before it go on running.
void Start(const CommandLine& commandLine, TFileHandle::Native stop);

/// Runs the calls the watchers have handed over by now. Every entry they deliver was recorded
/// before this began, so one test of a path here sees all that its entries report: a path
/// named again (a new file's "added" and its write, say) is not tested twice.
void DeliverPending();

/// Stops every watcher that Start started, without waiting for any of them.
void Stop();

/// After a stop request: writes the hits found and not yet written, until they are out or
/// deadline is ready. Returns how many hits were not (completely) written.
std::size_t WriteFoundHits(TFileHandle::Native deadline);

/// True once the session has ended by itself: a watch failed or standard output went away.
bool Finished();

/// The program's exit code when it ends now: 1 after a failed watch or a failed or refused
/// write (a reader that has gone), else 0.
int ExitCode();

} // namespace WatchSession
