// The inotify watches of one watched folder tree, and the relative path each one stands for.
#pragma once

#include "platform/posix/changes/blind_folder.h"
#include "platform/posix/changes/listing_rule.h"
#include "platform/posix/inotify/plain_filesystem.h"
#include "platform/posix/unique_fd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nolvar::win32 {

/// What arming a folder came to.
enum class ArmOutcome {
    Done,      ///< watched now (or nothing there to watch: gone, not a folder, other device)
    Stale,     ///< the path known for its parent no longer leads there: try again once the
               ///< events that explain it have been read
    WatchLimit ///< the limit of watches was reached: the folder is not watched
};

/// Maps watch descriptors to folders of the tree. Each folder keeps its parent's descriptor,
/// its own name and its inode, so renaming a folder moves everything below it at no cost, and
/// a path can be checked against the folder it is meant to reach.
/// Used by one thread only: the reader thread of its watch.
class WatchTree {
  public:
    /// rootFd: the watched folder (borrowed); rootDevice: the filesystem the tree stays on.
    WatchTree(int rootFd, dev_t rootDevice, std::uint32_t mask, bool subtree);

    /// Forgets every watch and arms the tree anew on inotifyFd (borrowed): the root and, with
    /// subtree, every folder below. With found, also reports the files that pass rule. Returns
    /// 0 or the errno that left the tree incompletely watched: ENOSPC (watch limit) always,
    /// other errors only for the root.
    int ArmAll(int inotifyFd, std::vector<FoundEntry>* found = nullptr, ListingRule rule = {});

    /// Arms a folder that appeared as name in the folder of parentWd, with everything below
    /// it, and with found lists what is already inside (recursively) under rule. A folder that
    /// is watched already takes this place in the tree when it had none (it left the tree);
    /// one that has another place is brought here by renames still unread, and the arming is
    /// Stale.
    ArmOutcome ArmFolder(int parentWd, std::string_view name, std::vector<FoundEntry>* found,
                         ListingRule rule = {});

    /// The watched folder wd moved to name in the folder parentWd, from wherever it was (in
    /// the tree or detached).
    void MoveTo(int wd, int parentWd, std::string_view name);
    /// The watched folder wd left the tree: it and everything below it stop being part of the
    /// tree (PathOf gives nothing) but stay watched, in case it comes back.
    void Detach(int wd);
    /// Whether the tree has wd at name in the folder parentWd.
    bool HasPlace(int wd, int parentWd, std::string_view name) const;
    /// The folder wd is in and its name there, while it has a place in the tree.
    std::optional<std::pair<int, std::string>> PlaceOf(int wd) const;
    /// Removes the watches of a folder and of everything below it, if it is still detached.
    void RemoveIfDetached(int wd);
    /// The kernel dropped a watch (IN_IGNORED).
    void Forget(int wd);

    /// The path of the watched folder wd relative to the root ("" for the root itself), or
    /// nothing when wd is not (or no longer) part of the tree.
    std::optional<std::string> PathOf(int wd) const;
    /// Whether the folder at wd's path in the tree is the one wd watches (true for a folder
    /// that has no place in the tree: nothing can be checked).
    bool StandsAtItsPath(int wd) const;
    /// Whether the folder wd watches stands on disk at name in the folder parentWd.
    bool StandsAt(int wd, int parentWd, std::string_view name) const;
    /// Whether the watched folder wd has a place in the tree.
    bool Contains(int wd) const { return PathOf(wd).has_value(); }
    /// Whether wd is ancestor or a folder below it.
    bool IsBelow(int wd, int ancestor) const;
    /// The watched folder top and every watched folder below it.
    std::vector<int> FoldersBelow(int top) const;
    std::size_t WatchCount() const { return nodes_.size(); }
    /// The watch descriptor of the root folder, -1 once it is gone.
    int RootWd() const { return rootWd_; }

    /// The folders met that could not be read, and those watched again, since the last call.
    BlindFolderNews TakeBlindFolders() { return blindNotes_.Take(); }
    /// When the folder name in the folder parentWd was found unreadable, less the listing
    /// margin, while it is not watched: what was written there since is listed once it is.
    std::optional<std::int64_t> BlindSince(int parentWd, std::string_view name) const;
    /// The unreadable folders in the folder parentWd, by name, with BlindSince's moment.
    std::vector<std::pair<std::string, std::int64_t>> BlindSpotsIn(int parentWd) const;
    /// The folder name in the folder parentWd is gone from there.
    void ForgetBlindSpot(int parentWd, std::string_view name);

  private:
    struct Node {
        int parent;
        // The last walk that listed it: a walk lists a folder once, however many paths (bind
        // mounts) reach it.
        std::uint32_t listedInWalk = 0;
        std::string name;
        ino_t inode;
        // Its watch takes IN_ATTRIB: an unreadable folder in it waits to be readable.
        bool watchesEntryAttributes = false;
    };
    struct PendingFolder {
        int parentWd;
        std::string name;
        std::string relativePath;
        // The folder it was listed in, kept open while the walk is shallow: the folder is then
        // looked at and opened by its own name there rather than by its whole path.
        std::shared_ptr<const UniqueFd> parentFd = nullptr;
        int depth = 0;
        // Named by its own creation or move into the tree rather than found by a listing.
        bool namedByEvent = false;
        // Reached by a path through a parent that renames still unread may have moved.
        bool checkParent = false;
    };
    struct Walk {
        std::vector<PendingFolder> pending;
        std::vector<FoundEntry>* found;
        ListingRule rule;
        std::uint32_t id = 0; // never 0 once the walk runs
        bool stale = false;   // the path to the folder asked for leads elsewhere
    };

    // A folder opened to be armed, and what was learnt of it on the way.
    struct OpenedFolder {
        std::shared_ptr<const UniqueFd> fd; // null: nothing there to arm
        ino_t inode = 0;
        struct statx seen {};    // what the look before the open found
        bool looked = false;     // ... when there was one
        bool plain = false;      // on a plain filesystem
        ssize_t firstChunk = -1; // what a getdents64 into the buffer read already
    };

    int RunWalk(Walk& walk);
    // Arms one folder of a walk: opens it, watches it, checks the open reached the folder
    // meant, and gives it its place. 0, or the errno that leaves the tree incompletely watched.
    int ArmOne(const PendingFolder& folder, Walk& walk);
    int OpenToArm(const PendingFolder& folder, Walk& walk, OpenedFolder& opened);
    bool ConfirmReached(const PendingFolder& folder, Walk& walk, int wd, OpenedFolder& opened);
    void Place(const PendingFolder& folder, Walk& walk, int wd, const OpenedFolder& opened);
    // firstChunk: what a getdents64 into the buffer read already (-1: nothing yet).
    void List(const std::shared_ptr<const UniqueFd>& fd, int wd, const PendingFolder& folder,
              Walk& walk, ssize_t firstChunk);
    // The inode that "." or ".." names among the first entries the buffer holds.
    std::optional<ino_t> DotEntryInode(ssize_t firstChunk, const char* dots) const;
    // Whether fd, just opened where seen was looked at, is that folder.
    bool IsSameFolder(int fd, ssize_t firstChunk, const struct statx& seen) const;
    // On a plain filesystem: the inode of the folder just opened, if it stands below its parent
    // on the tree's filesystem; stale: the parent's path leads elsewhere.
    std::optional<ino_t> ReachedOnPlainFilesystem(int fd, ssize_t firstChunk,
                                                  const PendingFolder& folder, bool& stale) const;
    // Whether the listing's ".." entry names the folder of parentWd.
    bool DotDotIsParent(int parentWd, ssize_t firstChunk) const;
    // Whether the folder just opened by its path stands in the folder of parentWd.
    bool IsBelowItsParent(int parentWd, ssize_t firstChunk) const;
    // Whether the path known for the folder of parentWd still leads to it.
    bool ParentAtItsPath(int parentWd) const;
    // Whether path (relative to the root) leads to the folder of node.
    bool IsAt(const Node& node, const std::string& path) const;
    // The folder could not be opened or watched, or is on another filesystem: the caller is
    // told, and for an unreadable one its parent's watch looks out for the change of mode or
    // owner that lets it be read.
    void NoteBlind(const PendingFolder& folder, int err);
    void WatchEntryAttributes(const PendingFolder& folder);

    int rootFd_;
    dev_t rootDevice_;
    std::uint32_t mask_;
    bool subtree_;
    PlainFilesystem plain_;
    int inotifyFd_ = -1;
    int rootWd_ = -1;
    std::unordered_map<int, Node> nodes_;
    std::uint32_t walks_ = 0;
    std::vector<char> direntBuffer_;
    BlindFolderNotes blindNotes_;
    // The unreadable folders not watched, by parent watch and name, with BlindSince's moment;
    // bounded like the notes, past which a folder waits for the next arming of the whole tree.
    std::map<std::pair<int, std::string>, std::int64_t> blindSpots_;
};

} // namespace nolvar::win32
