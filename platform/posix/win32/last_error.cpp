#include <windows.h>

namespace {
// Trivially destructible, so a thread may still set it while the process exits.
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD dwErrCode) {
    lastError = dwErrCode;
}
