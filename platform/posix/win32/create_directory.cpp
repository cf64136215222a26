#include <windows.h>

#include "platform/posix/win32/win_error.h"

#include <sys/stat.h>

#include <cerrno>

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/) {
    if (!lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::mkdir(lpPathName, 0777) == 0)
        return TRUE;
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
    default:
        nolvar::win32::SetLastErrorFromErrno(errno);
        break;
    }
    return FALSE;
}
