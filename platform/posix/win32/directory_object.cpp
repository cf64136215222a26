#include "platform/posix/win32/directory_object.h"

#include "platform/posix/changes/change_backend.h"
#include "platform/posix/win32/win_error.h"

#include <fcntl.h>

#include <cerrno>

namespace nolvar::win32 {

DirectoryObject::DirectoryObject(UniqueFd fd, dev_t device, ino_t inode, std::string path)
    : fd_(std::move(fd)), device_(device), inode_(inode), path_(std::move(path)) {}

DirectoryObject::~DirectoryObject() = default;

bool DirectoryObject::Associate(const std::shared_ptr<CompletionPort>& port, ULONG_PTR key) {
    std::lock_guard lock(mutex_);
    if (associated_ || closed_)
        return false;
    port_ = port;
    key_ = key;
    associated_ = true;
    return true;
}

BOOL DirectoryObject::RequestChanges(void* buffer, DWORD length, bool subtree, DWORD filter,
                                     OVERLAPPED* overlapped) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The first request fixes filter and subtree flag for the life of the handle, as on
    // Windows; later requests only provide buffers.
    if (!watch_) {
        UniqueFd watchFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!watchFd) {
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
        DWORD error = ERROR_SUCCESS;
        watch_ = StartChangeSession(WatchedRoot{std::move(watchFd), device_, inode_, path_},
                                    WatchSettings{filter, subtree}, error);
        if (!watch_) {
            SetLastError(error);
            return FALSE;
        }
    }
    // A request on a handle bound to no port is accepted as on Windows; its completion then
    // reaches nobody.
    if (const DWORD error = watch_->Submit({buffer, length, overlapped, port_, key_})) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

void DirectoryObject::Close() {
    std::unique_ptr<ChangeSession> watch;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        watch = std::move(watch_);
        fd_.reset();
    }
    // Outside the lock: joining the reader can take as long as it needs to finish a read.
    if (watch)
        watch->Stop();
}

} // namespace nolvar::win32
