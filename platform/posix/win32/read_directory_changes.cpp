#include <windows.h>

#include "platform/posix/win32/directory_object.h"
#include "platform/posix/changes/notify_tables.h"

#include <cstdint>
#include <new>

using namespace nolvar::win32;

namespace {

BOOL Refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

// Only the overlapped form is offered: the request completes through the completion port
// bound to the handle. lpBytesReturned is left alone, as Windows leaves it for such requests.
BOOL ReadDirectoryChangesW(HANDLE hDirectory, LPVOID lpBuffer, DWORD nBufferLength,
                           BOOL bWatchSubtree, DWORD dwNotifyFilter, LPDWORD /*lpBytesReturned*/,
                           LPOVERLAPPED lpOverlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
    auto object = FindHandle(hDirectory);
    if (!object)
        return Refuse(ERROR_INVALID_HANDLE);
    auto folder = std::dynamic_pointer_cast<DirectoryObject>(object);
    const bool aligned = reinterpret_cast<std::uintptr_t>(lpBuffer) % sizeof(DWORD) == 0;
    if (!folder || !lpOverlapped || lpCompletionRoutine || (!lpBuffer && nBufferLength > 0) ||
        !aligned || dwNotifyFilter == 0 || (dwNotifyFilter & ~kValidNotifyFilter))
        return Refuse(ERROR_INVALID_PARAMETER);
    try {
        return folder->RequestChanges(lpBuffer, nBufferLength, bWatchSubtree != FALSE,
                                      dwNotifyFilter, lpOverlapped);
    } catch (const std::bad_alloc&) {
        return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
}
