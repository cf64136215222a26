#include "watch_tree.h"

#include "unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nolvar::win32 {

namespace {

// Deeper than any path Linux can name (PATH_MAX 4096 needs at least two bytes per level);
// only a corrupted parent chain gets there.
constexpr int kMaxDepth = 2048;
constexpr std::size_t kDirentBufferSize = 32 * 1024;
// The parent of a detached folder: no watch has this value, so no path leads through it.
constexpr int kDetached = -2;

std::string Join(std::string_view parent, std::string_view name) {
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent);
    if (!parent.empty())
        path += '/';
    path.append(name);
    return path;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

WatchTree::WatchTree(int rootFd, dev_t rootDevice, std::uint32_t mask, bool subtree)
    : rootFd_(rootFd), rootDevice_(rootDevice), mask_(mask), subtree_(subtree),
      direntBuffer_(kDirentBufferSize) {}

int WatchTree::ArmAll(int inotifyFd) {
    inotifyFd_ = inotifyFd;
    rootWd_ = -1;
    nodes_.clear();
    std::vector<PendingFolder> pending;
    pending.push_back({-1, {}, {}});
    return Walk(std::move(pending), nullptr);
}

int WatchTree::ArmFolder(int parentWd, std::string_view name, std::vector<FoundEntry>* found) {
    if (!subtree_)
        return 0;
    const auto parentPath = PathOf(parentWd);
    if (!parentPath)
        return 0;
    std::vector<PendingFolder> pending;
    pending.push_back({parentWd, std::string(name), Join(*parentPath, name)});
    return Walk(std::move(pending), found);
}

int WatchTree::Walk(std::vector<PendingFolder> pending, std::vector<FoundEntry>* found) {
    while (!pending.empty()) {
        PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        if (const int err = ArmOne(folder, pending, found))
            return err;
    }
    return 0;
}

int WatchTree::ArmOne(const PendingFolder& folder, std::vector<PendingFolder>& pending,
                      std::vector<FoundEntry>* found) {
    const bool isRoot = folder.parentWd < 0;
    // O_NOFOLLOW: a symbolic link to a folder is never entered, even when it replaced the
    // folder after it was listed.
    UniqueFd fd(::openat(rootFd_, isRoot ? "." : folder.relativePath.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return isRoot ? errno : 0; // gone again, replaced, or not readable: nothing to watch
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return isRoot ? errno : 0;
    if (!isRoot && st.st_dev != rootDevice_)
        return 0;

    // Watching through the descriptor watches exactly the folder that is listed below,
    // whatever renames happen meanwhile. The watch comes first, so that anything written
    // into the folder after the listing is reported by the watch.
    char procPath[48];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd.get());
    const int wd = ::inotify_add_watch(inotifyFd_, procPath, mask_);
    if (wd < 0)
        return (errno == ENOSPC || isRoot) ? errno : 0;
    if (isRoot)
        rootWd_ = wd;
    else if (wd == rootWd_)
        return 0; // a bind mount of the root inside its own tree

    auto [it, inserted] = nodes_.try_emplace(wd, Node{folder.parentWd, folder.name});
    if (!inserted) {
        // Watched already: the race between listing a new folder and its own creation event,
        // or a folder moved within the tree whose rename halves were not seen together.
        // Its contents were listed when its watch was added.
        it->second = Node{folder.parentWd, folder.name};
        return 0;
    }
    if (subtree_)
        ListChildren(fd.get(), wd, folder.relativePath, pending, found);
    return 0;
}

void WatchTree::ListChildren(int fd, int wd, const std::string& relativePath,
                             std::vector<PendingFolder>& pending, std::vector<FoundEntry>* found) {
    for (;;) {
        const ssize_t n = ::getdents64(fd, direntBuffer_.data(), direntBuffer_.size());
        if (n <= 0)
            return;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(direntBuffer_.data() + offset);
            offset += entry->d_reclen;
            if (IsDotOrDotDot(entry->d_name))
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISDIR(st.st_mode);
            }
            if (!isFolder && !found)
                continue;
            std::string childPath = Join(relativePath, entry->d_name);
            if (found)
                found->push_back({childPath, isFolder});
            if (isFolder)
                pending.push_back({wd, entry->d_name, std::move(childPath)});
        }
    }
}

int WatchTree::MoveFolder(int fromParentWd, std::string_view fromName, int toParentWd,
                          std::string_view toName) {
    const auto wd = FindChild(fromParentWd, fromName);
    if (!wd)
        return ArmFolder(toParentWd, toName, nullptr);
    Node& node = nodes_.at(*wd);
    node.parent = toParentWd;
    node.name = std::string(toName);
    return 0;
}

std::optional<int> WatchTree::DetachFolder(int parentWd, std::string_view name) {
    const auto wd = FindChild(parentWd, name);
    if (wd)
        nodes_.at(*wd).parent = kDetached;
    return wd;
}

void WatchTree::AttachFolder(int wd, int parentWd, std::string_view name) {
    auto it = nodes_.find(wd);
    if (it != nodes_.end())
        it->second = Node{parentWd, std::string(name)};
}

void WatchTree::RemoveFolder(int top) {
    std::vector<int> gone;
    for (const auto& [wd, node] : nodes_)
        if (IsBelow(wd, top))
            gone.push_back(wd);
    for (int wd : gone) {
        ::inotify_rm_watch(inotifyFd_, wd);
        nodes_.erase(wd);
    }
}

void WatchTree::Forget(int wd) {
    nodes_.erase(wd);
    if (wd == rootWd_)
        rootWd_ = -1;
}

// A linear scan: only folder renames and moves out of the tree need it, and keeping a
// second index for them would cost memory for every watched folder.
std::optional<int> WatchTree::FindChild(int parentWd, std::string_view name) const {
    for (const auto& [wd, node] : nodes_)
        if (node.parent == parentWd && node.name == name)
            return wd;
    return std::nullopt;
}

bool WatchTree::IsBelow(int wd, int ancestor) const {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (wd == ancestor)
            return true;
        auto it = nodes_.find(wd);
        if (it == nodes_.end())
            return false;
        wd = it->second.parent;
    }
    return false;
}

std::optional<std::string> WatchTree::PathOf(int wd) const {
    if (rootWd_ < 0)
        return std::nullopt;
    std::size_t length = 0;
    int depth = 0;
    for (int current = wd; current != rootWd_; ++depth) {
        auto it = nodes_.find(current);
        if (it == nodes_.end() || depth >= kMaxDepth)
            return std::nullopt;
        length += it->second.name.size() + 1;
        current = it->second.parent;
    }
    std::string path(length > 0 ? length - 1 : 0, '\0');
    std::size_t end = path.size();
    for (int current = wd; current != rootWd_;) {
        const Node& node = nodes_.at(current);
        end -= node.name.size();
        std::memcpy(path.data() + end, node.name.data(), node.name.size());
        if (end > 0)
            path[--end] = '/';
        current = node.parent;
    }
    return path;
}

} // namespace nolvar::win32
