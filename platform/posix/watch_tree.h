// The inotify watches of one watched folder tree, and the relative path each one stands for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nolvar::win32 {

/// A file or folder that arming found already present in a new folder.
struct FoundEntry {
    std::string relativePath;
    bool isFolder;
};

/// Maps watch descriptors to folders of the tree. Each folder keeps only its parent's
/// descriptor and its own name, so renaming a folder moves everything below it at no cost.
/// Used by one thread at a time (the request that arms it, then the reader thread).
class WatchTree {
  public:
    /// rootFd: the watched folder (borrowed); rootDevice: the filesystem the tree stays on.
    WatchTree(int rootFd, dev_t rootDevice, std::uint32_t mask, bool subtree);

    /// Forgets every watch and arms the tree anew on inotifyFd (borrowed): the root and, with
    /// subtree, every folder below. Returns 0 or the errno that left the tree incompletely
    /// watched: ENOSPC (watch limit) is always fatal, other errors only for the root.
    int ArmAll(int inotifyFd);

    /// Arms a folder that appeared as name in the folder of parentWd, with everything below
    /// it. With found, also lists what is already inside (recursively). Returns 0 or ENOSPC.
    int ArmFolder(int parentWd, std::string_view name, std::vector<FoundEntry>* found);

    /// A folder of the tree was renamed within the tree. Returns 0 or ENOSPC.
    int MoveFolder(int fromParentWd, std::string_view fromName, int toParentWd,
                   std::string_view toName);
    /// A folder seems to have left the tree: it and everything below it stop being part of
    /// the tree (PathOf gives nothing) but stay watched, in case it was a rename whose second
    /// half has not been read yet. Returns its watch, if it was watched.
    std::optional<int> DetachFolder(int parentWd, std::string_view name);
    /// A detached folder turned out to be renamed within the tree after all.
    void AttachFolder(int wd, int parentWd, std::string_view name);
    /// Removes the watches of a detached folder and of everything below it.
    void RemoveFolder(int wd);
    /// The kernel dropped a watch (IN_IGNORED).
    void Forget(int wd);

    /// The path of the watched folder wd relative to the root ("" for the root itself), or
    /// nothing when wd is not (or no longer) part of the tree.
    std::optional<std::string> PathOf(int wd) const;
    std::size_t WatchCount() const { return nodes_.size(); }
    /// The watch descriptor of the root folder, -1 once it is gone.
    int RootWd() const { return rootWd_; }

  private:
    struct Node {
        int parent;
        std::string name;
    };
    struct PendingFolder {
        int parentWd;
        std::string name;
        std::string relativePath;
    };

    int Walk(std::vector<PendingFolder> pending, std::vector<FoundEntry>* found);
    int ArmOne(const PendingFolder& folder, std::vector<PendingFolder>& pending,
               std::vector<FoundEntry>* found);
    void ListChildren(int fd, int wd, const std::string& relativePath,
                      std::vector<PendingFolder>& pending, std::vector<FoundEntry>* found);
    std::optional<int> FindChild(int parentWd, std::string_view name) const;
    bool IsBelow(int wd, int ancestor) const;

    int rootFd_;
    dev_t rootDevice_;
    std::uint32_t mask_;
    bool subtree_;
    int inotifyFd_ = -1;
    int rootWd_ = -1;
    std::unordered_map<int, Node> nodes_;
    std::vector<char> direntBuffer_;
};

} // namespace nolvar::win32
