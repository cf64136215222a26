#include "tests/support/process/spawn_process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace process_support {

namespace {

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

/// Both ends close with the object, unless the read end has been taken.
struct OwnedPipe {
    int read = -1;
    int write = -1;
    OwnedPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        read = fds[0];
        write = fds[1];
    }
    ~OwnedPipe() {
        CloseFd(read);
        CloseFd(write);
    }
    OwnedPipe(const OwnedPipe&) = delete;
    OwnedPipe& operator=(const OwnedPipe&) = delete;
    int TakeRead() { return std::exchange(read, -1); }
};

/// The file actions and attributes posix_spawn() reads, released however Spawn() ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

/// The descriptor the child gets for sink, making a pipe when it asks for one; -1 to inherit.
int ChildEnd(const Sink& sink, std::optional<OwnedPipe>& pipe) {
    switch (sink.kind) {
    case Sink::Kind::Pipe:
        pipe.emplace();
        return pipe->write;
    case Sink::Kind::Descriptor:
        return sink.fd;
    case Sink::Kind::Inherit:
    case Sink::Kind::SameAsStdout:
        break;
    }
    return -1;
}

} // namespace

Spawned Spawn(const std::string& program, const std::vector<std::string>& args, Sink out,
              Sink err) {
    if (out.kind == Sink::Kind::SameAsStdout)
        throw std::invalid_argument("standard output cannot go to itself");
    std::optional<OwnedPipe> outPipe;
    std::optional<OwnedPipe> errPipe;
    SpawnSetup setup;
    if (const int fd = ChildEnd(out, outPipe); fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, fd, STDOUT_FILENO);
    // The actions run in order, so by now descriptor 1 is the child's standard output.
    if (err.kind == Sink::Kind::SameAsStdout)
        posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    else if (const int fd = ChildEnd(err, errPipe); fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, fd, STDERR_FILENO);

    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signo : {SIGINT, SIGTERM, SIGPIPE})
        sigaddset(&defaults, signo);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    Spawned child;
    const int rc =
        posix_spawn(&child.pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + program);
    // The child holds its own copies of the write ends, so the pipes end when it does.
    if (outPipe)
        child.stdoutFd = outPipe->TakeRead();
    if (errPipe)
        child.stderrFd = errPipe->TakeRead();
    return child;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

std::string SelfExecutable() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        throw std::system_error(errno, std::generic_category(), "readlink /proc/self/exe");
    return std::string(path, static_cast<std::size_t>(length));
}

} // namespace process_support
