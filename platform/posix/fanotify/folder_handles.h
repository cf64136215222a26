// Where the folders that fanotify names by file handle stand relative to the watched folder.
#pragma once

#include "platform/posix/fanotify/bind_mounts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct file_handle;

namespace nolvar::win32 {

/// A cache of verdicts, one per folder handle: inside the watched folder (with its path
/// relative to it) or not. A handle is resolved once, by opening it on the watched folder's
/// filesystem and reading the descriptor's path back, so a file written in a folder already
/// known costs no system call, wherever it is. A handle does not go stale when its folder is
/// renamed, but the path does: whoever reads a folder rename clears the cache.
/// Used by one thread at a time.
class FolderHandles {
  public:
    /// mountFd: a descriptor on the filesystem (the watched folder, borrowed); rootPath: the
    /// watched folder's path as the kernel names it (symbolic links resolved). Folders shown in
    /// the tree by a bind mount made before the watch resolve to their place under it, as an
    /// inotify watch sees them there.
    FolderHandles(int mountFd, std::string rootPath);

    /// The key that names a handle in the cache: its type and bytes.
    static std::string_view KeyOf(const file_handle& handle);
    /// The folder's path relative to the watched one ("" for the watched folder itself), or
    /// null when the folder is outside it or gone.
    const std::string* RelativePath(const file_handle& handle);
    /// The folder's path relative to the watched one as it stands now, past the cache, or
    /// null when it is outside or gone.
    std::optional<std::string> PathNow(const file_handle& handle) { return Resolve(handle); }
    /// A folder was just made at relativePath: its verdict is taken now, by name, which costs
    /// one system call where resolving its handle at its first event would cost three. The
    /// folder found there is the one the caller's later events name until a folder rename,
    /// which clears the cache.
    void Seed(const std::string& relativePath);
    /// Forgets every verdict; the next event of each folder resolves it again.
    void Clear() { verdicts_.clear(); }
    /// Replaces the watched folder's path (after it came back under another name).
    void SetRootPath(std::string rootPath);

    /// How many handles have been resolved with system calls so far.
    std::uint64_t Resolutions() const { return resolutions_; }

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    std::optional<std::string> Resolve(const file_handle& handle);
    std::optional<std::string> Inside(int viewFd, const file_handle& handle,
                                      std::string_view below) const;
    void MakeRoom();

    int mountFd_;
    int mountId_ = -1; // the watched folder's mount: a seed from another one is not taken
    std::string rootPath_;
    std::vector<BindMount> bindMounts_;
    std::uint64_t resolutions_ = 0;
    std::unordered_map<std::string, std::optional<std::string>, KeyHash, std::equal_to<>> verdicts_;
};

} // namespace nolvar::win32
