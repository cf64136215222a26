// Starting the bench's helper processes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace bench {

/// A started process, with pipes from its stdout and stderr when asked for.
struct ChildProcess {
    pid_t pid = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

/// Starts program with args; throws when it cannot be started.
ChildProcess Spawn(const std::string& program, const std::vector<std::string>& args,
                   bool captureOutput);
/// Waits for the process to end and returns its exit status as waitpid gives it.
int WaitForExit(pid_t pid);

/// This program's own executable, for starting it again as a helper.
std::string SelfExecutable();

} // namespace bench
