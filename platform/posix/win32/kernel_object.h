// The objects behind the layer's handles, and the process-wide table that names them.
#pragma once

#include <windows.h>

#include <memory>

namespace nolvar::win32 {

class CompletionPort;

/// Something a HANDLE refers to. Shared ownership lets a call that is blocked on an object
/// (a wait on a port) keep it alive after CloseHandle has taken it out of the table.
class KernelObject {
  public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;

    /// Called once by CloseHandle, after the handle has left the table.
    virtual void Close() {}
    /// Sends the object's I/O completions to port with key; false when it takes no I/O or is
    /// bound already.
    virtual bool Associate(const std::shared_ptr<CompletionPort>& /*port*/, ULONG_PTR /*key*/) {
        return false;
    }
};

/// Names object by a new handle value; values are never reused within the process.
/// May throw std::bad_alloc.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
/// The object a handle names, or null for a closed, invalid or unknown handle.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
/// Takes the handle out of the table; null when it names nothing.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

/// The object a handle names when it is of type T, else null.
template <class T> std::shared_ptr<T> FindHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

} // namespace nolvar::win32
