#include "platform/posix/fanotify/folder_handles.h"

#include "platform/posix/changes/path_parts.h"
#include "platform/posix/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace nolvar::win32 {

namespace {

// Past this many folders the cache starts afresh, so that a disk-wide watch of a machine that
// touches every folder in turn keeps a bounded memory.
constexpr std::size_t kMaxVerdicts = 200'000;

// A handle with room for any filesystem's, aligned for the kernel's record.
struct HandleStorage {
    alignas(file_handle) unsigned char bytes[sizeof(file_handle) + MAX_HANDLE_SZ];
    file_handle* get() { return reinterpret_cast<file_handle*>(bytes); }
};

/// The name of the entry of the folder parentFd that is the folder with inode, or nothing.
std::optional<std::string> NameIn(int parentFd, ino_t inode) {
    UniqueFd listing(::openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return std::nullopt;
    alignas(dirent64) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(listing.get(), buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            if (entry->d_ino == inode && !IsDotOrDotDot(entry->d_name))
                return std::string(entry->d_name);
        }
    }
}

/// The path of the folder fd below the folder root, found by climbing through ".." and
/// finding each folder's name in the one above: the kernel gives no path longer than a page,
/// and a folder may lie deeper than that. Nothing when root is not above it.
std::optional<std::string> ClimbTo(int fd, const struct stat& root) {
    UniqueFd at(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string path;
    for (;;) {
        struct stat here {};
        if (!at || ::fstat(at.get(), &here) != 0)
            return std::nullopt;
        if (here.st_dev == root.st_dev && here.st_ino == root.st_ino)
            return path;
        UniqueFd parent(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent || ::fstat(parent.get(), &above) != 0 ||
            (above.st_dev == here.st_dev && above.st_ino == here.st_ino))
            return std::nullopt; // reached the top of the filesystem
        const std::optional<std::string> name = NameIn(parent.get(), here.st_ino);
        if (!name)
            return std::nullopt;
        path = path.empty() ? *name : JoinPath(*name, path);
        at = std::move(parent);
    }
}

} // namespace

FolderHandles::FolderHandles(int mountFd, std::string rootPath)
    : mountFd_(mountFd), rootPath_(std::move(rootPath)) {
    HandleStorage root{};
    root.get()->handle_bytes = MAX_HANDLE_SZ;
    if (::name_to_handle_at(mountFd_, "", root.get(), &mountId_, AT_EMPTY_PATH) != 0)
        mountId_ = -1; // seeding is left out; every handle is resolved at its first event
    struct stat st {};
    if (::fstat(mountFd_, &st) == 0)
        bindMounts_ = BindMountsInside(st.st_dev, rootPath_);
}

std::string_view FolderHandles::KeyOf(const file_handle& handle) {
    // The type and the bytes are contiguous in the record: one view covers both.
    const char* start = reinterpret_cast<const char*>(&handle.handle_type);
    return {start, sizeof handle.handle_type + handle.handle_bytes};
}

void FolderHandles::SetRootPath(std::string rootPath) {
    rootPath_ = std::move(rootPath);
    verdicts_.clear();
    struct stat st {};
    bindMounts_.clear();
    if (::fstat(mountFd_, &st) == 0)
        bindMounts_ = BindMountsInside(st.st_dev, rootPath_);
}

const std::string* FolderHandles::RelativePath(const file_handle& handle) {
    const std::string_view key = KeyOf(handle);
    auto it = verdicts_.find(key);
    if (it == verdicts_.end()) {
        MakeRoom();
        it = verdicts_.emplace(std::string(key), Resolve(handle)).first;
    }
    return it->second ? &*it->second : nullptr;
}

void FolderHandles::Seed(const std::string& relativePath) {
    if (mountId_ < 0 || relativePath.empty())
        return;
    HandleStorage folder{};
    folder.get()->handle_bytes = MAX_HANDLE_SZ;
    int mountId = -1;
    // Not followed: a symbolic link put in its place names no folder. A mount put on it since
    // is another mount, and an automount point is not triggered by this call.
    if (::name_to_handle_at(mountFd_, relativePath.c_str(), folder.get(), &mountId, 0) != 0 ||
        mountId != mountId_)
        return; // gone again or elsewhere: its first event resolves it
    MakeRoom();
    verdicts_.try_emplace(std::string(KeyOf(*folder.get())), relativePath);
}

void FolderHandles::MakeRoom() {
    if (verdicts_.size() >= kMaxVerdicts)
        verdicts_.clear();
}

std::optional<std::string> FolderHandles::Resolve(const file_handle& handle) {
    ++resolutions_;
    if (auto path = Inside(mountFd_, handle, ""))
        return path;
    // Reached through a bind mount inside the tree, the folder stands below its mount point;
    // one not below the mount's own root gets no path through it.
    for (const BindMount& mount : bindMounts_)
        if (auto path = Inside(mount.fd.get(), handle, mount.point))
            return path;
    return std::nullopt;
}

// The folder's path relative to the watched one when opening the handle through viewFd's
// mount gives a path inside the tree (and below `below`, when given).
std::optional<std::string> FolderHandles::Inside(int viewFd, const file_handle& handle,
                                                 std::string_view below) const {
    // The record in the event is not aligned for file_handle: copied into one that is.
    HandleStorage aligned{};
    if (handle.handle_bytes > MAX_HANDLE_SZ)
        return std::nullopt;
    std::memcpy(aligned.bytes, &handle, sizeof(file_handle) + handle.handle_bytes);
    UniqueFd fd(::open_by_handle_at(viewFd, aligned.get(), O_PATH | O_CLOEXEC));
    if (!fd)
        return std::nullopt; // deleted since, or not reachable from this mount
    const std::optional<std::string> kernelPath = KernelPathOf(fd.get());
    if (!kernelPath) {
        // Deeper than the kernel names a path: found by climbing to the watched folder.
        struct stat root {};
        if (::fstat(mountFd_, &root) != 0)
            return std::nullopt;
        return ClimbTo(fd.get(), root);
    }
    if (!kernelPath->starts_with('/'))
        return std::nullopt;
    const std::string_view path(*kernelPath);
    if (!below.empty() && path != below &&
        !(path.starts_with(below) && path.size() > below.size() && path[below.size()] == '/'))
        return std::nullopt;
    // The kernel marks the path of a removed folder; a folder may also carry that very name.
    struct stat st {};
    if (path.ends_with(" (deleted)") && (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0))
        return std::nullopt;
    if (path == rootPath_)
        return std::string();
    // "/" is the one root path that already ends in the separator.
    const std::size_t prefix = rootPath_ == "/" ? 1 : rootPath_.size() + 1;
    if (path.size() <= prefix || !path.starts_with(rootPath_) || path[prefix - 1] != '/')
        return std::nullopt;
    return std::string(path.substr(prefix));
}

} // namespace nolvar::win32
