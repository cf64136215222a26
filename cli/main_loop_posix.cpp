#include "cli/main_loop.h"

#include "platform/posix/fd/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

struct MainLoop::State {
    nolvar::posix::UniqueFd signalFd;
    nolvar::posix::UniqueFd wakeFd;
    nolvar::posix::UniqueFd deadlineFd;
};

namespace {

/// The descriptor Wake writes to; -1 while no loop exists.
std::atomic<int> currentWakeFd{-1};

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A hang-up (the terminal or the session gone) is a stop like the others: what was found
    // is written and the exit code tells whether all of it went out.
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

MainLoop::MainLoop() : state_(std::make_unique<State>()) {
    const sigset_t signals = StopSignals();
    if (const int rc = pthread_sigmask(SIG_BLOCK, &signals, nullptr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_sigmask");
    state_->signalFd.reset(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!state_->signalFd)
        ThrowErrno("signalfd");
    state_->wakeFd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state_->wakeFd)
        ThrowErrno("eventfd");
    currentWakeFd.store(state_->wakeFd.get());
}

MainLoop::~MainLoop() {
    currentWakeFd.store(-1);
}

void MainLoop::Wake() {
    const int fd = currentWakeFd.load();
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    // EAGAIN means the counter is already non-zero: the loop is woken either way.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

MainLoop::Event MainLoop::Wait() {
    for (;;) {
        pollfd fds[2] = {{state_->signalFd.get(), POLLIN, 0}, {state_->wakeFd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("poll");
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (::read(state_->signalFd.get(), &info, sizeof info) == sizeof info)
                return Event::Signal;
        }
        if (fds[1].revents & POLLIN) {
            // Reset the counter before the caller runs the queued calls, so a call queued
            // while they run wakes the next Wait instead of being lost.
            std::uint64_t count;
            if (::read(state_->wakeFd.get(), &count, sizeof count) == sizeof count)
                return Event::Wake;
        }
    }
}

TFileHandle::Native MainLoop::StopHandle() const {
    return state_->signalFd.get();
}

TFileHandle::Native MainLoop::Deadline(std::chrono::milliseconds after) {
    if (!state_->deadlineFd) {
        state_->deadlineFd.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        if (!state_->deadlineFd)
            ThrowErrno("timerfd_create");
    }
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
    when.it_value.tv_nsec = static_cast<long>(after.count() % 1000) * 1000000L;
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
        when.it_value.tv_nsec = 1; // zero would disarm it, never making it ready
    if (timerfd_settime(state_->deadlineFd.get(), 0, &when, nullptr) != 0)
        ThrowErrno("timerfd_settime");
    return state_->deadlineFd.get();
}
