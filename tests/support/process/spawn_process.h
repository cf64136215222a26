// Starting a program as a child process with its output sent where the caller asks. The tests
// and the benchmark both start programs this way.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace process_support {

/// Where one of the child's output streams goes.
struct Sink {
    enum class Kind {
        Inherit,      ///< the same stream as this process
        Pipe,         ///< a new pipe; the caller gets its read end
        Descriptor,   ///< a descriptor the caller owns
        SameAsStdout, ///< standard error only: wherever standard output goes
    };
    Kind kind = Kind::Inherit;
    int fd = -1; ///< for Descriptor

    static Sink Inherit() { return {Kind::Inherit, -1}; }
    static Sink Pipe() { return {Kind::Pipe, -1}; }
    static Sink Descriptor(int fd) { return {Kind::Descriptor, fd}; }
    static Sink SameAsStdout() { return {Kind::SameAsStdout, -1}; }
};

/// A started child. The read ends of its pipes (-1 where none was asked for) are the caller's
/// to close; they are close-on-exec, so later children do not hold them open.
struct Spawned {
    pid_t pid = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

/// Starts program with args and this process's environment. The child starts with an empty
/// signal mask and SIGINT, SIGTERM and SIGPIPE at their defaults, whatever this process (or a
/// test framework) has set up for itself. Throws std::system_error when the program cannot be
/// started, with no descriptor left open.
Spawned Spawn(const std::string& program, const std::vector<std::string>& args,
              Sink out = Sink::Inherit(), Sink err = Sink::Inherit());

/// Waits for the child to end, resuming after interruptions; its status as waitpid() gives it,
/// or -1 when it cannot be waited for.
int WaitForExit(pid_t pid);

/// This process's own executable, for starting it again as a helper.
std::string SelfExecutable();

} // namespace process_support
