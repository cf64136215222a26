// What a folder handle needs from whichever kernel interface reports its changes.
#pragma once

#include <windows.h>

#include "platform/posix/changes/change_request.h"

namespace nolvar::win32 {

/// One folder handle's change notifications from its first request to its close.
class ChangeSession {
  public:
    ChangeSession() = default;
    ChangeSession(const ChangeSession&) = delete;
    ChangeSession& operator=(const ChangeSession&) = delete;
    virtual ~ChangeSession() = default;

    /// Starts reporting: every change after a successful return is reported. Returns
    /// ERROR_SUCCESS or the Win32 error that stops the watch.
    virtual DWORD Start() = 0;
    /// Queues a request; returns the error that ended the watch for good, or ERROR_SUCCESS.
    virtual DWORD Submit(ChangeRequest request) = 0;
    /// Ends the reporting and aborts the pending requests; nothing writes into a request's
    /// buffer after it returns.
    virtual void Stop() = 0;
};

} // namespace nolvar::win32
