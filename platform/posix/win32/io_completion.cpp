#include <windows.h>

#include "platform/posix/win32/completion_port.h"

#include <new>

using namespace nolvar::win32;

// The Win32 parameter names below hide the class name.
using Port = nolvar::win32::CompletionPort;

HANDLE CreateIoCompletionPort(HANDLE FileHandle, HANDLE ExistingCompletionPort,
                              ULONG_PTR CompletionKey, DWORD /*NumberOfConcurrentThreads*/) {
    try {
        std::shared_ptr<KernelObject> file;
        if (FileHandle != INVALID_HANDLE_VALUE) {
            file = FindHandle(FileHandle);
            if (!file) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
        } else if (ExistingCompletionPort) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }

        std::shared_ptr<Port> port;
        HANDLE portHandle = ExistingCompletionPort;
        if (ExistingCompletionPort) {
            port = FindHandleAs<Port>(ExistingCompletionPort);
            if (!port) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        } else {
            port = std::make_shared<Port>();
            portHandle = InsertHandle(port);
        }

        if (file && !file->Associate(port, CompletionKey)) {
            if (!ExistingCompletionPort)
                RemoveHandle(portHandle);
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return portHandle;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL GetQueuedCompletionStatus(HANDLE CompletionPort, LPDWORD lpNumberOfBytesTransferred,
                               PULONG_PTR lpCompletionKey, LPOVERLAPPED* lpOverlapped,
                               DWORD dwMilliseconds) {
    auto noPacket = [lpOverlapped](DWORD error) {
        if (lpOverlapped)
            *lpOverlapped = nullptr;
        SetLastError(error);
        return FALSE;
    };
    auto port = FindHandleAs<Port>(CompletionPort);
    if (!port)
        return noPacket(ERROR_INVALID_HANDLE);

    CompletionPacket packet;
    switch (port->Wait(dwMilliseconds, packet)) {
    case Port::WaitResult::Timeout:
        return noPacket(WAIT_TIMEOUT);
    case Port::WaitResult::Closed:
        return noPacket(ERROR_ABANDONED_WAIT_0);
    case Port::WaitResult::Packet:
        break;
    }
    if (lpNumberOfBytesTransferred)
        *lpNumberOfBytesTransferred = packet.bytes;
    if (lpCompletionKey)
        *lpCompletionKey = packet.key;
    if (lpOverlapped)
        *lpOverlapped = packet.overlapped;
    if (packet.error != ERROR_SUCCESS) {
        SetLastError(packet.error);
        return FALSE;
    }
    return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE CompletionPort, DWORD dwNumberOfBytesTransferred,
                                ULONG_PTR dwCompletionKey, LPOVERLAPPED lpOverlapped) {
    auto port = FindHandleAs<Port>(CompletionPort);
    try {
        if (port &&
            port->Post({dwNumberOfBytesTransferred, dwCompletionKey, lpOverlapped, ERROR_SUCCESS}))
            return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
