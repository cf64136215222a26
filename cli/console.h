// What the console program needs of its process's standard streams and of its end, from the
// system: descriptors 0-2 on POSIX, the standard handles on Windows.
#pragma once

#include "rtl/file_routines.h"

#include <string>

/// Sets up the standard streams before anything else runs: a write to a vanished reader must
/// come back as an error instead of ending the process, and on POSIX a closed standard input
/// or error gets /dev/null, so that no descriptor opened later receives output meant for them.
void PrepareStandardStreams();

/// Whether standard output leads anywhere; when it does not, nobody can ever read a hit.
bool StandardOutputOpen();

TFileHandle::Native StandardOutput();
TFileHandle::Native StandardError();

/// The system's text for the error that the last failed write left.
std::string LastWriteErrorText();

/// Ends the process with code at once, without running static destructors: watcher threads
/// may still be running, each freeing itself when it ends. Nothing is buffered.
[[noreturn]] void ExitAtOnce(int code);
