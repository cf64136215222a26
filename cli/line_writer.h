// Unbuffered, complete writes of whole lines to a descriptor.
#pragma once

#include <string_view>

/// How a write ended.
enum class WriteResult {
    Written, ///< every byte was written
    Closed,  ///< the reader has gone (EPIPE): nobody will read any further line
    Stopped, ///< stopFd became readable first; the line may be cut short
    Failed,  ///< any other error; errno tells which
};

/// Writes all of bytes to fd, resuming after partial writes and interruptions. SIGPIPE must
/// be ignored for a vanished reader to come back as Closed instead of killing the process.
/// With a stopFd, every piece waits in poll() until fd takes it or stopFd is readable, so a
/// reader that stops reading cannot keep the caller from seeing a stop request.
WriteResult WriteAll(int fd, std::string_view bytes, int stopFd = -1);
