/*
 * Swaps the inotify and fanotify call tables for versions that pass through to the system until a
 * read takes gKill. That read fails with EIO and sets gDied, after which both init functions fail
 * with EMFILE. The destructor puts the system tables back before it clears the flags.
 */
#include "tests/platform/dying_descriptor.h"

#include "platform/posix/fanotify/fanotify_calls.h"
#include "platform/posix/inotify/inotify_calls.h"

#include <atomic>
#include <cerrno>

namespace {

using namespace nolvar::win32;

// Taken by the reader threads, set by the test.
std::atomic<bool> gKill{false};
std::atomic<bool> gDied{false};

bool ReadKills() {
    // The exchange hands the kill to exactly one read, even when several threads read at once;
    // later reads reach the kernel again.
    if (!gKill.exchange(false))
        return false;
    gDied = true;
    errno = EIO;
    return true;
}

bool Refused() {
    if (!gDied)
        return false;
    errno = EMFILE;
    return true;
}

ssize_t InotifyRead(int fd, void* buffer, std::size_t size) {
    return ReadKills() ? -1 : SystemInotifyCalls().read(fd, buffer, size);
}
ssize_t FanotifyRead(int fd, void* buffer, std::size_t size) {
    return ReadKills() ? -1 : SystemFanotifyCalls().read(fd, buffer, size);
}
int InotifyInit(int flags) {
    return Refused() ? -1 : SystemInotifyCalls().init(flags);
}
int FanotifyInit(unsigned flags, unsigned eventFlags) {
    return Refused() ? -1 : SystemFanotifyCalls().init(flags, eventFlags);
}

} // namespace

DyingDescriptor::DyingDescriptor() {
    Inotify() = {&InotifyInit, &InotifyRead, SystemInotifyCalls().addWatch};
    Fanotify() = {&FanotifyInit, SystemFanotifyCalls().mark, &FanotifyRead};
}

DyingDescriptor::~DyingDescriptor() {
    Inotify() = SystemInotifyCalls();
    Fanotify() = SystemFanotifyCalls();
    gKill = false;
    gDied = false;
}

void DyingDescriptor::KillAtNextRead() {
    gKill = true;
}
