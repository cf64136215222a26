// A handle to an open folder, the only kind of handle that takes change requests.
#pragma once

#include "platform/posix/win32/kernel_object.h"
#include "platform/posix/unique_fd.h"

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

namespace nolvar::win32 {

class ChangeSession;

/// An open folder; the first change request arms its watches.
class DirectoryObject final : public KernelObject {
  public:
    /// path: the absolute path the folder was opened by.
    DirectoryObject(UniqueFd fd, dev_t device, ino_t inode, std::string path);
    ~DirectoryObject() override;

    /// Binds completions to port with key; only once, as on Windows.
    bool Associate(const std::shared_ptr<CompletionPort>& port, ULONG_PTR key) override;
    /// Queues a change request (arming the watches on the first one). FALSE and the last error
    /// set when it is refused.
    BOOL RequestChanges(void* buffer, DWORD length, bool subtree, DWORD filter,
                        OVERLAPPED* overlapped);
    /// Stops the reader thread, aborts the pending request and frees every descriptor.
    void Close() override;

  private:
    std::mutex mutex_; // serialises requests with Close and with each other
    UniqueFd fd_;
    dev_t device_;
    ino_t inode_;
    std::string path_;
    std::weak_ptr<CompletionPort> port_;
    ULONG_PTR key_ = 0;
    bool associated_ = false;
    bool closed_ = false;
    std::unique_ptr<ChangeSession> watch_;
};

} // namespace nolvar::win32
