// Win32 error codes from POSIX errno values.
#pragma once

#include <windows.h>

namespace nolvar::win32 {

/// The Win32 code that Windows gives for the failure errno describes.
DWORD ErrorFromErrno(int err);

/// Sets the calling thread's last error from errno.
void SetLastErrorFromErrno(int err);

} // namespace nolvar::win32
