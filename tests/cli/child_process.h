// Runs a program as a child process and reads what it writes, always against a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

/// A running child whose standard output and error come back through pipes. Killed if still
/// running when the object goes.
class ChildProcess {
  public:
    struct Options {
        /// Standard error goes into the standard output pipe, keeping the order between them.
        bool mergeStderr = false;
        /// The child's standard output, owned by the caller, instead of a pipe read here.
        int stdoutFd = -1;
    };

    ChildProcess(const std::string& program, const std::vector<std::string>& args, Options options);
    ChildProcess(const std::string& program, const std::vector<std::string>& args)
        : ChildProcess(program, args, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    /// Everything read so far from standard output (and standard error, when merged).
    const std::string& out() const { return out_; }
    /// Everything read so far from standard error; empty when merged.
    const std::string& err() const { return err_; }

    /// Reads until pred holds, both streams end or timeout passes; returns pred's last value.
    /// between, if given, runs after every wait of at most a few milliseconds.
    bool readUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10),
                   const std::function<void()>& between = {});

    /// Closes the read end of standard output: the child's next write fails with EPIPE.
    void closeStdout();
    void sendSignal(int signo);

    /// Reads both streams to their end and reaps the child. Its exit code, or nullopt when it
    /// did not end in time (it is then killed) or ended through a signal.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    /// One poll over the open pipes; false when none is open.
    bool readOnce(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

/// The complete lines of text, without their newlines; a last unterminated line is left out.
std::vector<std::string> completeLines(const std::string& text);
/// How many complete lines of text are line.
int countLines(const std::string& text, const std::string& line);

} // namespace testing_support
