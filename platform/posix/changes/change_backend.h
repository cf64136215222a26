// Which kernel interface serves a folder handle's change requests.
#pragma once

#include <windows.h>

#include "platform/posix/changes/change_session.h"
#include "platform/posix/changes/serving_backend.h"

#include <memory>
#include <optional>

namespace nolvar::win32 {

/// Starts the change session of a folder handle's first request. Unless forced, the
/// environment variable NOLVAR_CHANGE_BACKEND chooses: "inotify" or "fanotify" forces one
/// (a forced fanotify that the process may not use fails the request), and anything else
/// ("auto", or unset) takes fanotify when the filesystem can be marked, inotify otherwise.
/// Returns null with error set when the session could not start.
std::unique_ptr<ChangeSession> StartChangeSession(WatchedRoot root, WatchSettings settings,
                                                  DWORD& error);

/// Forces the backend of the sessions started from now on, before the environment; nullopt
/// gives the choice back to it. For the tests that run against both.
void ForceChangeBackend(std::optional<ChangeBackend> backend);

} // namespace nolvar::win32
