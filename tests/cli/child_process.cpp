#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

/// Both ends close with the object, unless the read end has been taken.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeFd(read);
        closeFd(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int takeRead() { return std::exchange(read, -1); }
};

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           Options options) {
    std::optional<Pipe> out;
    if (options.stdoutFd < 0)
        out.emplace();
    std::optional<Pipe> err;
    if (!options.mergeStderr)
        err.emplace();
    const int childOut = out ? out->write : options.stdoutFd;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childOut, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err ? err->write : childOut, STDERR_FILENO);

    // The child starts with the default disposition and an empty mask whatever this process
    // (or the test framework) has set up for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signo : {SIGINT, SIGTERM, SIGPIPE})
        sigaddset(&defaults, signo);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    // The child holds its own copies of the write ends, so they end when it does.
    if (out)
        outFd_ = out->takeRead();
    if (err)
        errFd_ = err->takeRead();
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

} // namespace testing_support
