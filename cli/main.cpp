// nolvar-watch: the watcher and the executable-header test without a window.
#include "rtl/classes.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/main_loop.h"
#include "cli/watch_session.h"
#include "watcher/wfsU.h"
#include "rtl/write_all.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

/// Prints the answer to --help or --version; the exit code.
int PrintAnswer(const std::string& text) {
    return WriteAll(StandardOutput(), text) == WriteResult::Written ? 0 : 1;
}

/// How long the hits found are still written after a stop request, for a reader that is slow
/// or has stopped reading.
constexpr std::chrono::seconds kStopWriteTime{2};

/// After a stop request: the hits found go out within kStopWriteTime, or stderr says how many
/// did not and the exit code is 1.
int FinishAfterStop(MainLoop& loop, int exitCode) {
    const std::size_t unwritten = WatchSession::WriteFoundHits(loop.Deadline(kStopWriteTime));
    if (unwritten == 0 || WatchSession::Finished())
        return WatchSession::Finished() ? WatchSession::ExitCode() : exitCode;
    WriteAll(StandardError(),
             "nolvar-watch: stopped with " + std::to_string(unwritten) +
                 (unwritten == 1 ? " hit" : " hits") + " not written: standard output took " +
                 "nothing for " + std::to_string(kStopWriteTime.count()) + " s\n",
             loop.Deadline(kStopWriteTime));
    return 1;
}

/// Watches until a stop request, a failed watch or a failed standard output ends the program.
[[noreturn]] void Watch(const CommandLine& commandLine) {
    // The loop is never destroyed: a watcher thread may wake it until the process has ended.
    std::optional<MainLoop> loop;
    int exitCode = 1;
    try {
        loop.emplace();
        SetWakeMainThread(&MainLoop::Wake);
        WatchSession::Start(commandLine, loop->StopHandle());
        bool stopped = false;
        while (!WatchSession::Finished()) {
            if (loop->Wait() == MainLoop::Event::Signal) {
                stopped = true;
                break;
            }
            WatchSession::DeliverPending();
        }
        exitCode = WatchSession::ExitCode();
        if (stopped)
            exitCode = FinishAfterStop(*loop, exitCode);
    } catch (const std::exception& error) {
        WriteAll(StandardError(), std::string("nolvar-watch: ") + error.what() + "\n");
    }
    WatchSession::Stop();
    // From here on no callback runs; a watcher that still hands a call over waits until the
    // process ends.
    CloseSynchronize();
    ExitAtOnce(exitCode);
}

} // namespace

int main(int argc, char** argv) {
    PrepareStandardStreams();

    const CommandLine commandLine =
        ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (commandLine.mode) {
    case CommandLine::Mode::Help:
        return PrintAnswer(UsageText());
    case CommandLine::Mode::Version:
        return PrintAnswer(std::string(VersionText) + "\n");
    case CommandLine::Mode::UsageError:
        WriteAll(StandardError(), "nolvar-watch: " + commandLine.error + "\n" + UsageText());
        return 2;
    case CommandLine::Mode::Watch:
        break;
    }
    // Nobody can ever read a hit: the same as a reader that has gone.
    if (!StandardOutputOpen()) {
        WriteAll(StandardError(), "nolvar-watch: standard output is closed\n");
        return 1;
    }
    Watch(commandLine);
}
