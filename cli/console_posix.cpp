#include "cli/console.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

} // namespace

void PrepareStandardStreams() {
    // A vanished reader must come back from write() as EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
        if (!IsOpen(fd)) {
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd)
                ::close(opened);
        }
    }
}

bool StandardOutputOpen() {
    return IsOpen(STDOUT_FILENO);
}

TFileHandle::Native StandardOutput() {
    return STDOUT_FILENO;
}

TFileHandle::Native StandardError() {
    return STDERR_FILENO;
}

std::string LastWriteErrorText() {
    return std::strerror(errno);
}

void ExitAtOnce(int code) {
    ::_exit(code);
}
