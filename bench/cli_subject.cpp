#include "bench/cli_subject.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

/// Reads one line (without its '\n') from fd with a small carried-over buffer; beforeRead
/// (optional) runs before each read from fd.
class LineReader {
  public:
    explicit LineReader(int fd, std::function<void()> beforeRead = {})
        : fd_(fd), beforeRead_(std::move(beforeRead)) {}

    bool Next(std::string& line) {
        for (;;) {
            const auto end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            if (beforeRead_)
                beforeRead_();
            char buffer[65536];
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return false;
            pending_.append(buffer, static_cast<std::size_t>(length));
        }
    }

  private:
    int fd_;
    std::function<void()> beforeRead_;
    std::string pending_;
};

} // namespace

CliSubject::~CliSubject() {
    Disarm();
}

void CliSubject::Arm(const std::string& root, HitLog& log) {
    child_ = Spawn(program_, {root}, true);
    // It says when its watch is armed; everything written after that line must be reported.
    LineReader errors(child_.stderrFd);
    std::string line;
    std::string said;
    bool armed = false;
    while (!armed && errors.Next(line)) {
        armed = line.rfind("watching ", 0) == 0;
        said += line + "\n";
    }
    if (!armed) {
        Disarm();
        throw std::runtime_error(program_ + " did not start watching: " + said);
    }
    errorDrain_ = std::thread([fd = child_.stderrFd] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    reader_ = std::thread([this, &log] { ReadHits(log); });
}

void CliSubject::ReadHits(HitLog& log) {
    LineReader hits(child_.stdoutFd, [this] { WaitWhilePaused(); });
    std::string line;
    while (hits.Next(line))
        log.Record(line);
}

void CliSubject::Pause() {
    std::lock_guard lock(pauseMutex_);
    paused_ = true;
}

void CliSubject::Resume() {
    std::lock_guard lock(pauseMutex_);
    paused_ = false;
    resumed_.notify_all();
}

void CliSubject::ShrinkOutputPipe() {
    if (::fcntl(child_.stdoutFd, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE))) < 0)
        throw std::runtime_error("cannot shrink the pipe from " + program_);
}

void CliSubject::WaitWhilePaused() {
    std::unique_lock lock(pauseMutex_);
    resumed_.wait(lock, [this] { return !paused_; });
}

void CliSubject::Disarm() {
    if (child_.pid <= 0)
        return;
    // A stop that comes while its output is not read is answered all the same; the reader
    // must take the rest before it can end.
    kill(child_.pid, SIGTERM);
    Resume();
    WaitForExit(child_.pid);
    if (reader_.joinable())
        reader_.join();
    if (errorDrain_.joinable())
        errorDrain_.join();
    close(child_.stdoutFd);
    close(child_.stderrFd);
    child_ = {};
}

} // namespace bench
