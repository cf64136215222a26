#include "platform/posix/changes/change_reader.h"

#include "platform/posix/win32/win_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <future>
#include <new>
#include <system_error>

namespace nolvar::win32 {

DWORD ChangeReader::Start(Session session) {
    session_ = std::move(session);
    stopFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    wakeFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!stopFd_ || !wakeFd_)
        return ErrorFromErrno(errno);
    // The thread owns the promise, so that nothing it touches is gone once Start returns.
    std::promise<DWORD> started;
    std::future<DWORD> result = started.get_future();
    try {
        thread_ = std::thread([this, started = std::move(started)]() mutable {
            const DWORD error = StartSession();
            started.set_value(error);
            if (error == ERROR_SUCCESS)
                Run();
        });
    } catch (const std::system_error&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const DWORD error = result.get();
    if (error != ERROR_SUCCESS)
        thread_.join();
    return error;
}

DWORD ChangeReader::StartSession() {
    try {
        return session_.start ? session_.start() : ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

namespace {

void Signal(int eventFd) {
    const std::uint64_t one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Consume(int eventFd) {
    std::uint64_t count = 0;
    while (::read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

} // namespace

void ChangeReader::Stop() {
    if (!thread_.joinable())
        return;
    stopping_.store(true);
    Signal(stopFd_.get());
    thread_.join();
}

void ChangeReader::Wake() {
    if (wakeFd_)
        Signal(wakeFd_.get());
}

void ChangeReader::Run() {
    for (;;) {
        // A negative descriptor (after a failed recovery, or no guard) is skipped by poll().
        pollfd fds[5] = {{stopFd_.get(), POLLIN, 0},
                         {session_.descriptor(), POLLIN, 0},
                         {wakeFd_.get(), POLLIN, 0},
                         {session_.guard ? session_.guard() : -1, POLLIN, 0},
                         {session_.mounts ? session_.mounts() : -1, POLLPRI, 0}};
        if (::poll(fds, 5, -1) < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            desk_.ReportError(ErrorFromErrno(errno), true);
            return;
        }
        if (fds[0].revents)
            return;
        try {
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
                session_.recover();
            else if (fds[1].revents & POLLIN)
                session_.drain();
            if (fds[2].revents)
                Consume(wakeFd_.get());
            if ((fds[2].revents || fds[3].revents) && session_.woken)
                session_.woken();
            // The table tells of each change once, with POLLPRI and POLLERR.
            if ((fds[4].revents & (POLLPRI | POLLERR)) && session_.mountsChanged)
                session_.mountsChanged();
        } catch (const std::bad_alloc&) {
            desk_.ReportError(ERROR_NOT_ENOUGH_MEMORY, false);
        }
        if (!GatherUnlessStopped())
            return;
    }
}

bool ChangeReader::GatherUnlessStopped() const {
    constexpr long kGatherNs = 500'000;
    pollfd stop = {stopFd_.get(), POLLIN, 0};
    const timespec gather = {0, kGatherNs};
    return ::ppoll(&stop, 1, &gather, nullptr) <= 0 || !stop.revents;
}

} // namespace nolvar::win32
