#include "tests/cli/child_process.h"

#include "tests/support/process/spawn_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           Options options) {
    using process_support::Sink;
    const Sink out = options.stdoutFd < 0 ? Sink::Pipe() : Sink::Descriptor(options.stdoutFd);
    const Sink err = options.mergeStderr ? Sink::SameAsStdout() : Sink::Pipe();
    const process_support::Spawned child = process_support::Spawn(program, args, out, err);
    pid_ = child.pid;
    outFd_ = child.stdoutFd;
    errFd_ = child.stderrFd;
}

ChildProcess::~ChildProcess() {
    closeFd(outFd_);
    closeFd(errFd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::readOnce(int timeoutMs) {
    pollfd fds[2];
    int* owners[2];
    std::string* sinks[2];
    nfds_t count = 0;
    if (outFd_ >= 0) {
        fds[count] = {outFd_, POLLIN, 0};
        owners[count] = &outFd_;
        sinks[count++] = &out_;
    }
    if (errFd_ >= 0) {
        fds[count] = {errFd_, POLLIN, 0};
        owners[count] = &errFd_;
        sinks[count++] = &err_;
    }
    if (count == 0)
        return false;
    if (::poll(fds, count, timeoutMs) <= 0)
        return true;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            closeFd(*owners[i]);
    }
    return true;
}

bool ChildProcess::readUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                             const std::function<void()>& between) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Short waits only when the caller has something to do between them.
        const int waitMs = between ? std::min<int>(20, static_cast<int>(left.count()))
                                   : static_cast<int>(left.count());
        if (!readOnce(waitMs))
            return pred();
        if (between)
            between();
    }
    return true;
}

void ChildProcess::closeStdout() {
    closeFd(outFd_);
}

void ChildProcess::sendSignal(int signo) {
    if (pid_ > 0)
        ::kill(pid_, signo);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    // The pipes end only when the process (every thread of it) has gone.
    readUntil([] { return false; }, timeout);
    if (outFd_ >= 0 || errFd_ >= 0 || pid_ <= 0)
        return std::nullopt;
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (reaped <= 0 || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

std::vector<std::string> completeLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

int countLines(const std::string& text, const std::string& line) {
    const auto lines = completeLines(text);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

} // namespace testing_support
