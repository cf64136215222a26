// nolvar-watch: the watcher and the executable-header test without a window.
#include "rtl/classes.h"
#include "cli/command_line.h"
#include "cli/main_loop.h"
#include "cli/watch_session.h"
#include "watcher/wfsU.h"
#include "rtl/write_all.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

/// Gives a closed standard input or error /dev/null, so that none of the descriptors opened
/// later lands on 0 or 2 and receives output meant for the terminal.
void FillStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
        if (!IsOpen(fd)) {
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd)
                ::close(opened);
        }
    }
}

/// Prints the answer to --help or --version; the exit code.
int PrintAnswer(const std::string& text) {
    return WriteAll(STDOUT_FILENO, text) == WriteResult::Written ? 0 : 1;
}

/// Watches until a signal, a failed watch or a closed standard output ends the program.
[[noreturn]] void Watch(const CommandLine& commandLine) {
    // The loop is never destroyed: a watcher thread may wake it until the process has ended.
    std::optional<MainLoop> loop;
    int exitCode = 1;
    try {
        loop.emplace();
        SetWakeMainThread(&MainLoop::Wake);
        WatchSession::Start(commandLine, loop->StopFd());
        while (!WatchSession::Finished()) {
            if (loop->Wait() == MainLoop::Event::Signal)
                break;
            WatchSession::DeliverPending();
        }
        exitCode = WatchSession::ExitCode();
    } catch (const std::exception& error) {
        WriteAll(STDERR_FILENO, std::string("nolvar-watch: ") + error.what() + "\n");
    }
    WatchSession::Stop();
    // From here on no callback runs; a watcher that still hands a call over waits until the
    // process ends.
    CloseSynchronize();
    // Watcher threads may still be running, each freeing itself when it ends, so the process
    // ends here without running static destructors under them. Nothing is buffered.
    ::_exit(exitCode);
}

} // namespace

int main(int argc, char** argv) {
    // A vanished reader must come back from write() as EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    FillStandardDescriptors();

    const CommandLine commandLine =
        ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (commandLine.mode) {
    case CommandLine::Mode::Help:
        return PrintAnswer(UsageText());
    case CommandLine::Mode::Version:
        return PrintAnswer(std::string(VersionText) + "\n");
    case CommandLine::Mode::UsageError:
        WriteAll(STDERR_FILENO, "nolvar-watch: " + commandLine.error + "\n" + UsageText());
        return 2;
    case CommandLine::Mode::Watch:
        break;
    }
    // Nobody can ever read a hit: the same as a reader that has gone.
    if (!IsOpen(STDOUT_FILENO))
        return 0;
    Watch(commandLine);
}
