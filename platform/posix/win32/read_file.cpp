#include <windows.h>

#include "platform/posix/win32/file_object.h"
#include "platform/posix/win32/win_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

using namespace nolvar::win32;

// Reads are synchronous. An OVERLAPPED, when given, only supplies the file offset, as it does
// for a handle opened without FILE_FLAG_OVERLAPPED on Windows.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    auto object = FindHandle(hFile);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto file = std::dynamic_pointer_cast<FileObject>(object);
    if (!file) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!lpBuffer && nNumberOfBytesToRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    auto* out = static_cast<char*>(lpBuffer);
    off_t offset = 0;
    if (lpOverlapped)
        offset = static_cast<off_t>((static_cast<std::uint64_t>(lpOverlapped->OffsetHigh) << 32) |
                                    lpOverlapped->Offset);
    DWORD total = 0;
    // A regular file gives everything asked for except at its end; a short count from
    // read() otherwise (a signal) is simply continued, so the caller sees Windows' behaviour.
    while (total < nNumberOfBytesToRead) {
        const std::size_t want = nNumberOfBytesToRead - total;
        const ssize_t got = lpOverlapped ? ::pread(file->fd(), out + total, want, offset + total)
                                         : ::read(file->fd(), out + total, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            if (lpNumberOfBytesRead)
                *lpNumberOfBytesRead = total;
            // EBADF on a valid handle: the file was not opened for reading.
            SetLastError(err == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(err));
            return FALSE;
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = total;
    return TRUE;
}
