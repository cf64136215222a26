// A handle to an open regular file.
#pragma once

#include "platform/posix/win32/kernel_object.h"
#include "platform/posix/unique_fd.h"

namespace nolvar::win32 {

/// An open regular file. The descriptor is closed with the last reference, not by
/// CloseHandle itself, so a ReadFile running on another thread never reads a reused descriptor.
class FileObject final : public KernelObject {
  public:
    explicit FileObject(UniqueFd fd) : fd_(std::move(fd)) {}

    int fd() const { return fd_.get(); }
    /// Reads are synchronous, so a port bound to a file never receives anything; binding is
    /// accepted as Windows accepts it.
    bool Associate(const std::shared_ptr<CompletionPort>&, ULONG_PTR) override { return true; }

  private:
    UniqueFd fd_;
};

} // namespace nolvar::win32
