#include "platform/posix/changes/change_backend.h"

#include "base/immortal.h"
#include "platform/posix/inotify/inotify_watch.h"
#include "platform/posix/fanotify/fanotify_watch.h"
#include "platform/posix/win32/win_error.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace nolvar::win32 {

namespace {

enum class Choice { Auto, Inotify, Fanotify };

// -1: the environment decides; otherwise a Choice.
std::atomic<int> gForced{-1};

Choice ChoiceNow() {
    const int forced = gForced.load();
    if (forced >= 0)
        return static_cast<Choice>(forced);
    const char* value = std::getenv("NOLVAR_CHANGE_BACKEND");
    const std::string_view wanted = value ? value : "";
    if (wanted == "inotify")
        return Choice::Inotify;
    if (wanted == "fanotify")
        return Choice::Fanotify;
    return Choice::Auto;
}

struct Serving {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, ChangeBackend> folders;
};

// Never destroyed: sessions may start while the process ends.
Serving& ServingTable() {
    static Immortal<Serving> table;
    return table.get();
}

void RecordServing(const WatchedRoot& root, ChangeBackend backend) {
    Serving& table = ServingTable();
    std::lock_guard lock(table.mutex);
    table.folders[{root.device, root.inode}] = backend;
}

} // namespace

std::unique_ptr<ChangeSession> StartChangeSession(WatchedRoot root, WatchSettings settings,
                                                  DWORD& error) {
    const Choice choice = ChoiceNow();
    const dev_t device = root.device;
    const ino_t inode = root.inode;
    std::unique_ptr<ChangeSession> session;
    ChangeBackend backend = ChangeBackend::Inotify;
    if (choice != Choice::Inotify) {
        // The folder's descriptor goes to whichever session takes it: fanotify gets a copy
        // until it has shown that it can mark the filesystem.
        UniqueFd copy(::fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!copy) {
            error = ErrorFromErrno(errno);
            return nullptr;
        }
        auto fanotify = std::make_unique<FanotifyWatch>(
            WatchedRoot{std::move(copy), root.device, root.inode, root.path}, settings);
        if (const int err = fanotify->Open()) {
            if (choice == Choice::Fanotify) {
                error = ErrorFromErrno(err);
                return nullptr;
            }
        } else {
            session = std::move(fanotify);
            backend = ChangeBackend::Fanotify;
        }
    }
    if (!session)
        session = std::make_unique<InotifyWatch>(std::move(root), settings);
    error = session->Start();
    if (error != ERROR_SUCCESS)
        return nullptr;
    RecordServing({UniqueFd(), device, inode, {}}, backend);
    return session;
}

void ForceChangeBackend(std::optional<ChangeBackend> backend) {
    gForced.store(!backend                              ? -1
                  : *backend == ChangeBackend::Fanotify ? static_cast<int>(Choice::Fanotify)
                                                        : static_cast<int>(Choice::Inotify));
}

std::optional<ChangeBackend> ChangeBackendServing(dev_t device, ino_t inode) {
    Serving& table = ServingTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.folders.find({device, inode});
    if (it == table.folders.end())
        return std::nullopt;
    return it->second;
}

const char* ChangeBackendName(ChangeBackend backend) {
    return backend == ChangeBackend::Fanotify ? "fanotify" : "inotify";
}

} // namespace nolvar::win32
