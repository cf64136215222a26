#include "bench/baseline_subject.h"

#include "bench/header_bytes.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

// What the layer must subscribe to for the window's filter (last write and file names): a
// file is tested when it appears (created, moved or linked in), when writing starts (so a file
// held open is still found) and when it is closed after writing.
constexpr std::uint32_t FolderMask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                     IN_CREATE | IN_DELETE | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_EXCL_UNLINK;

} // namespace

BaselineSubject::~BaselineSubject() {
    Disarm();
}

void BaselineSubject::Arm(const std::string& root, HitLog& log) {
    log_ = &log;
    root_ = root;
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0)
        throw std::system_error(errno, std::generic_category(), "baseline inotify");
    AddTree(root, false);
    thread_ = std::thread([this] { Loop(); });
}

void BaselineSubject::Disarm() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(stop_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&inotify_, &stop_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    folders_.clear();
    writing_.clear();
}

void BaselineSubject::Loop() {
    alignas(inotify_event) static thread_local char buffer[256 * 1024];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        for (;;) {
            const long length = read(inotify_, buffer, sizeof buffer);
            if (length <= 0)
                break;
            HandleEvents(buffer, length);
        }
    }
}

void BaselineSubject::HandleEvents(const char* buffer, long length) {
    for (long offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<long>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
            log_->CountOverflow();
            AddTree(root_, true);
            continue;
        }
        if (event->mask & IN_IGNORED) {
            folders_.erase(event->wd);
            continue;
        }
        const auto folder = folders_.find(event->wd);
        if (folder == folders_.end() || event->len == 0)
            continue;
        const std::string path = folder->second + "/" + event->name;
        if (event->mask & IN_ISDIR) {
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                AddTree(path, true);
            continue;
        }
        if (event->mask & IN_MODIFY) {
            // Only the first write of a run is tested; the rest wait for the close.
            if (writing_.insert(path).second)
                TestFile(path);
        } else if (event->mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM)) {
            writing_.erase(path);
            if (event->mask & IN_CLOSE_WRITE)
                TestFile(path);
        } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
            writing_.erase(path);
            TestFile(path);
        }
    }
}

void BaselineSubject::AddTree(const std::string& folder, bool scanFiles) {
    const int wd = inotify_add_watch(inotify_, folder.c_str(), FolderMask);
    if (wd < 0) {
        if (errno == ENOSPC || errno == ENOMEM)
            throw std::system_error(errno, std::generic_category(), "baseline watch " + folder);
        return; // gone again already
    }
    folders_[wd] = folder;
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.' &&
            (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_type == DT_DIR)
            AddTree(path, scanFiles);
        else if (scanFiles && entry->d_type == DT_REG)
            TestFile(path);
    }
    closedir(listing);
}

void BaselineSubject::TestFile(const std::string& path) {
    log_->CountChange();
    // Looked at first, as the layer's callers do, so that a device or a FIFO is never opened.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (StartsWithExecutableHeader(path))
        log_->Record(path);
}

} // namespace bench
