// Ownership of one POSIX file descriptor, shared by the layer and the programs above it.
#pragma once

#include <unistd.h>

#include <utility>

namespace nolvar::posix {

/// Closes its descriptor when it goes; -1 means none.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    /// Closes the current descriptor (never retried: on Linux it is gone even after EINTR).
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    /// Closes now and returns close's result: a write error may surface only here.
    int close() { return fd_ >= 0 ? ::close(release()) : 0; }

  private:
    int fd_ = -1;
};

} // namespace nolvar::posix
