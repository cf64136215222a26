#include "platform/posix/inotify/watch_tree.h"

#include "platform/posix/changes/path_parts.h"
#include "platform/posix/changes/quiet_open.h"
#include "platform/posix/changes/realtime_clock.h"
#include "platform/posix/inotify/folder_watch.h"
#include "platform/posix/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace nolvar::win32 {

namespace {

// Deeper than any path Linux can name (PATH_MAX 4096 needs at least two bytes per level);
// only a corrupted parent chain gets there.
constexpr int kMaxDepth = 2048;
constexpr std::size_t kDirentBufferSize = 32 * 1024;
// The parent of a detached folder: no watch has this value, so no path leads through it.
constexpr int kDetached = -2;
// Looking at an entry must never trigger an automount, follow a link or wait for a remote
// server to revalidate: the cached attributes say enough to tell a folder and its device.
constexpr int kLookFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
// A walk keeps the folders it lists open this deep at most, so that a deep tree cannot use up
// the process's descriptors; below that, folders are reached by their path from the root.
constexpr int kMaxOpenDepth = 32;
// Unreadable folders whose parents look out for the change that lets them be read.
constexpr std::size_t kMaxBlindSpots = BlindFolderNotes::kMaxNamed;

// "" names the folder itself.
bool Look(int dirFd, const std::string& path, unsigned mask, struct statx& out) {
    const int flags = kLookFlags | (path.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, path.c_str(), flags, mask, &out) == 0)
        return true;
    // Deeper than the system's path limit: looked at from the folder that holds it.
    const std::size_t slash = path.rfind('/');
    if (errno != ENAMETOOLONG || slash == std::string::npos)
        return false;
    const UniqueFd parent(
        OpenQuietlyBelow(dirFd, path.substr(0, slash), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return parent && ::statx(parent.get(), path.c_str() + slash + 1, kLookFlags, mask, &out) == 0;
}

} // namespace

WatchTree::WatchTree(int rootFd, dev_t rootDevice, std::uint32_t mask, bool subtree)
    : rootFd_(rootFd), rootDevice_(rootDevice), mask_(mask), subtree_(subtree), plain_(rootFd),
      direntBuffer_(kDirentBufferSize) {}

int WatchTree::ArmAll(int inotifyFd, std::vector<FoundEntry>* found, ListingRule rule) {
    inotifyFd_ = inotifyFd;
    rootWd_ = -1;
    nodes_.clear();
    blindSpots_.clear();
    blindNotes_.Take();
    Walk walk{{{-1, {}, {}}}, found, rule};
    return RunWalk(walk);
}

ArmOutcome WatchTree::ArmFolder(int parentWd, std::string_view name, std::vector<FoundEntry>* found,
                                ListingRule rule) {
    if (!subtree_)
        return ArmOutcome::Done;
    const auto parentPath = PathOf(parentWd);
    if (!parentPath)
        return ArmOutcome::Done; // its parent left the tree: so did it
    // The event that named this folder may be older than renames above it that are still
    // unread; then the path leads elsewhere, or nowhere, and arming must wait for them. The
    // watched folder is reached through its own descriptor, whatever its path.
    PendingFolder folder{parentWd, std::string(name), JoinPath(*parentPath, name), nullptr, 0,
                         true};
    folder.checkParent = parentWd != rootWd_;
    Walk walk{{std::move(folder)}, found, rule};
    const int err = RunWalk(walk);
    if (walk.stale)
        return ArmOutcome::Stale;
    return err == ENOSPC ? ArmOutcome::WatchLimit : ArmOutcome::Done;
}

bool WatchTree::ParentAtItsPath(int parentWd) const {
    return Contains(parentWd) && StandsAtItsPath(parentWd);
}

bool WatchTree::StandsAtItsPath(int wd) const {
    const auto node = nodes_.find(wd);
    const auto path = PathOf(wd);
    return node == nodes_.end() || !path || path->empty() || IsAt(node->second, *path);
}

bool WatchTree::StandsAt(int wd, int parentWd, std::string_view name) const {
    const auto node = nodes_.find(wd);
    const auto parentPath = PathOf(parentWd);
    return node != nodes_.end() && parentPath && IsAt(node->second, JoinPath(*parentPath, name));
}

bool WatchTree::IsAt(const Node& node, const std::string& path) const {
    struct statx st {};
    return Look(rootFd_, path, STATX_INO, st) && st.stx_ino == node.inode &&
           makedev(st.stx_dev_major, st.stx_dev_minor) == rootDevice_;
}

int WatchTree::RunWalk(Walk& walk) {
    if (++walks_ == 0) {
        for (auto& [wd, node] : nodes_)
            node.listedInWalk = 0;
        walks_ = 1;
    }
    walk.id = walks_;
    while (!walk.pending.empty()) {
        PendingFolder folder = std::move(walk.pending.back());
        walk.pending.pop_back();
        if (const int err = ArmOne(folder, walk))
            return err;
    }
    return 0;
}

int WatchTree::ArmOne(const PendingFolder& folder, Walk& walk) {
    OpenedFolder opened;
    if (const int err = OpenToArm(folder, walk, opened); err != 0 || !opened.fd)
        return err;
    // Watching through the descriptor watches exactly the folder that is listed below,
    // whatever renames happen meanwhile. The watch comes first, so that anything written
    // into the folder after the listing is reported by the watch.
    const bool isRoot = folder.parentWd < 0;
    // IN_MASK_ADD: a folder watched already keeps the IN_ATTRIB an unreadable folder in it
    // asked for.
    const int wd = AddWatchOn(inotifyFd_, opened.fd->get(), mask_ | IN_MASK_ADD);
    if (wd < 0) {
        const int err = errno;
        if (err == ENOSPC || isRoot)
            return err;
        if (LeavesFolderBlind(err))
            NoteBlind(folder, err);
        return 0;
    }
    if (isRoot)
        rootWd_ = wd;
    else if (wd == rootWd_)
        return 0; // a bind mount of the root inside its own tree
    if (ConfirmReached(folder, walk, wd, opened))
        Place(folder, walk, wd, opened);
    return 0;
}

// Where nothing is mounted on the filesystem, no folder can be a mount point, and the
// listing's own "." and ".." entries, read anyway, tell whether the open reached the folder
// meant: neither a look before the open nor a stat after it is needed. Otherwise a folder is
// looked at before it is opened, so that arming never enters another filesystem, never
// triggers an automount and never blocks on a mount point. A folder named by its own creation
// or move was no mount point then (a mount point cannot be moved), and one mounted since is
// met as it would be between a look and the open: by the device check.
int WatchTree::OpenToArm(const PendingFolder& folder, Walk& walk, OpenedFolder& opened) {
    const bool isRoot = folder.parentWd < 0;
    // Found by the listing of its parent, which is still open: reached by its name there.
    const int dirFd = folder.parentFd ? folder.parentFd->get() : rootFd_;
    const std::string& where = folder.parentFd ? folder.name : folder.relativePath;
    opened.plain = !isRoot && plain_.IsPlain();
    opened.looked = !isRoot && !folder.namedByEvent && !opened.plain;
    if (opened.looked) {
        if (!Look(dirFd, where, STATX_TYPE | STATX_INO, opened.seen)) {
            // Gone again (the events that removed it say the rest), or its parent may not be
            // passed through.
            if (LeavesFolderBlind(errno))
                NoteBlind(folder, errno);
            return 0;
        }
        if (!S_ISDIR(opened.seen.stx_mode))
            return 0;
        // A mount point, or a subvolume: the tree stays on its filesystem, and says so.
        if (makedev(opened.seen.stx_dev_major, opened.seen.stx_dev_minor) != rootDevice_) {
            NoteBlind(folder, EXDEV);
            return 0;
        }
    }
    // O_NOFOLLOW: a symbolic link to a folder is never entered, even when it replaced the
    // folder after it was looked at.
    auto fd = std::make_shared<const UniqueFd>(OpenQuietlyBelow(
        dirFd, isRoot ? "." : where, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    // Reached by a path whose parent may have moved: not finding the folder there may only
    // mean that the renames which tell where it went are still unread.
    const auto notThere = [&] {
        walk.stale = folder.checkParent && !ParentAtItsPath(folder.parentWd);
        return 0;
    };
    if (!*fd) {
        const int err = errno;
        if (isRoot)
            return err;
        notThere(); // gone again, replaced, or not readable
        if (!walk.stale && LeavesFolderBlind(err))
            NoteBlind(folder, err);
        return 0;
    }
    opened.inode = opened.seen.stx_ino;
    if (!opened.looked && !opened.plain) {
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0)
            return isRoot ? errno : 0;
        if (!isRoot && st.st_dev != rootDevice_) {
            // Mounted on since its event; the tree stays on its filesystem.
            notThere();
            if (!walk.stale)
                NoteBlind(folder, EXDEV);
            return 0;
        }
        opened.inode = st.st_ino;
    }
    opened.fd = std::move(fd);
    return 0;
}

// Whether the open reached the folder that was looked at, or the one below the parent its
// event named, is told by the listing's own "." or ".." entry, read anyway, rather than by one
// more call per folder.
bool WatchTree::ConfirmReached(const PendingFolder& folder, Walk& walk, int wd,
                               OpenedFolder& opened) {
    if (!opened.looked && !opened.plain && !folder.checkParent)
        return true;
    const int fd = opened.fd->get();
    opened.firstChunk = ::getdents64(fd, direntBuffer_.data(), direntBuffer_.size());
    std::optional<ino_t> reached;
    bool stale = false;
    if (opened.looked) {
        if (IsSameFolder(fd, opened.firstChunk, opened.seen))
            reached = opened.inode;
    } else if (opened.plain) {
        reached = ReachedOnPlainFilesystem(fd, opened.firstChunk, folder, stale);
    } else if (IsBelowItsParent(folder.parentWd, opened.firstChunk)) {
        reached = opened.inode;
    } else {
        stale = true;
    }
    if (!reached) {
        // Swapped since it was looked at, or mounted on: the swap's own events bring the new
        // one. Or its parent's path leads elsewhere: unread renames will tell where it went.
        if (!nodes_.count(wd))
            ::inotify_rm_watch(inotifyFd_, wd);
        walk.stale = stale;
        return false;
    }
    opened.inode = *reached;
    return true;
}

// Gives the folder just watched its place in the tree and lists it when its content is asked
// for.
void WatchTree::Place(const PendingFolder& folder, Walk& walk, int wd, const OpenedFolder& opened) {
    auto [it, inserted] =
        nodes_.try_emplace(wd, Node{folder.parentWd, 0, folder.name, opened.inode});
    Node& node = it->second;
    if (inserted && !blindSpots_.empty() && blindSpots_.erase({folder.parentWd, folder.name}))
        blindNotes_.SeenAgain(folder.relativePath);
    if (!inserted && IsBelow(folder.parentWd, wd))
        return; // bound into its own subtree: it keeps the place it has
    const bool elsewhere =
        !inserted && (node.parent != folder.parentWd || node.name != folder.name);
    if (elsewhere && IsBelow(wd, rootWd_)) {
        // Watched at another place of the tree: renames still unread have brought it here
        // since the event that named this place, and the folder that event meant has gone on
        // elsewhere. Those renames move this one; the event's folder is looked for again once
        // they are read.
        walk.stale = true;
        return;
    }
    // A folder that left the tree and is back: its parent's path was checked, so it stands
    // here now.
    if (elsewhere)
        MoveTo(wd, folder.parentWd, folder.name);
    // A folder watched already has its subfolders watched too; it is listed again only when
    // its content is asked for.
    if (subtree_ && (inserted || walk.found) && node.listedInWalk != walk.id) {
        node.listedInWalk = walk.id;
        List(opened.fd, wd, folder, walk, opened.firstChunk);
    }
}

std::optional<ino_t> WatchTree::ReachedOnPlainFilesystem(int fd, ssize_t firstChunk,
                                                         const PendingFolder& folder,
                                                         bool& stale) const {
    // A folder's ".." is its parent; a mounted filesystem's root is its own.
    const auto dot = DotEntryInode(firstChunk, ".");
    if (dot && DotDotIsParent(folder.parentWd, firstChunk))
        return dot;
    // A mount made since the mount table was read, or a parent moved by renames still unread:
    // the folder itself is asked, as anywhere else.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    if (folder.checkParent && !ParentAtItsPath(folder.parentWd)) {
        stale = true;
        return std::nullopt;
    }
    if (st.st_dev != rootDevice_)
        return std::nullopt; // the tree stays on its filesystem
    return st.st_ino;
}

// Filesystems list "." and ".." first; where they are not there, or not what was expected,
// the folders themselves are asked.
std::optional<ino_t> WatchTree::DotEntryInode(ssize_t firstChunk, const char* dots) const {
    for (ssize_t offset = 0, index = 0; offset < firstChunk && index < 2; ++index) {
        const auto* entry = reinterpret_cast<const dirent64*>(direntBuffer_.data() + offset);
        if (std::strcmp(entry->d_name, dots) == 0)
            return entry->d_ino;
        offset += entry->d_reclen;
    }
    return std::nullopt;
}

bool WatchTree::IsSameFolder(int fd, ssize_t firstChunk, const struct statx& seen) const {
    if (DotEntryInode(firstChunk, ".") == seen.stx_ino)
        return true;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == rootDevice_ && st.st_ino == seen.stx_ino;
}

bool WatchTree::DotDotIsParent(int parentWd, ssize_t firstChunk) const {
    const auto parent = nodes_.find(parentWd);
    return parent != nodes_.end() && DotEntryInode(firstChunk, "..") == parent->second.inode;
}

bool WatchTree::IsBelowItsParent(int parentWd, ssize_t firstChunk) const {
    return DotDotIsParent(parentWd, firstChunk) || ParentAtItsPath(parentWd);
}

void WatchTree::List(const std::shared_ptr<const UniqueFd>& fd, int wd, const PendingFolder& folder,
                     Walk& walk, ssize_t firstChunk) {
    const bool everything = walk.rule.changedSince == ListingRule::kEverything;
    const std::string& relativePath = folder.relativePath;
    const int depth = folder.depth + 1;
    const std::shared_ptr<const UniqueFd> kept = depth <= kMaxOpenDepth ? fd : nullptr;
    for (ssize_t n = firstChunk;; n = -1) {
        if (n < 0)
            n = ::getdents64(fd->get(), direntBuffer_.data(), direntBuffer_.size());
        if (n < 0 && LeavesFolderBlind(errno))
            blindNotes_.Blind(relativePath, errno); // watched, but what it holds is unknown
        if (n <= 0)
            return;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(direntBuffer_.data() + offset);
            offset += entry->d_reclen;
            if (IsDotOrDotDot(entry->d_name))
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            bool reported = walk.found != nullptr;
            if (entry->d_type == DT_UNKNOWN || (reported && !everything)) {
                struct statx st {};
                if (!Look(fd->get(), entry->d_name, STATX_TYPE | STATX_CTIME, st))
                    continue; // gone meanwhile
                isFolder = S_ISDIR(st.stx_mode);
                reported = reported && (everything || ChangeTimeNs(st) >= walk.rule.changedSince);
            }
            if (!isFolder && !reported)
                continue;
            std::string childPath = JoinPath(relativePath, entry->d_name);
            if (reported)
                walk.found->push_back({childPath, isFolder, wd});
            if (isFolder)
                walk.pending.push_back({wd, entry->d_name, std::move(childPath), kept, depth});
        }
    }
}

void WatchTree::NoteBlind(const PendingFolder& folder, int err) {
    blindNotes_.Blind(folder.relativePath, err);
    // No right given turns another filesystem into this one.
    if (err == EXDEV || blindSpots_.size() >= kMaxBlindSpots)
        return;
    const auto [spot, added] =
        blindSpots_.try_emplace({folder.parentWd, folder.name}, RealtimeNowNs() - kListingMarginNs);
    if (added)
        WatchEntryAttributes(folder);
}

// What makes a folder readable (chmod, chown, an access list) is seen only by its parent's
// watch, as IN_ATTRIB under its name. Only the parents of unreadable folders take IN_ATTRIB:
// everywhere else every chmod and touch would be read only to be dropped.
void WatchTree::WatchEntryAttributes(const PendingFolder& folder) {
    const auto parent = nodes_.find(folder.parentWd);
    if (parent == nodes_.end() || parent->second.watchesEntryAttributes)
        return;
    if (folder.parentFd) {
        parent->second.watchesEntryAttributes =
            AddWatchOn(inotifyFd_, folder.parentFd->get(), mask_ | IN_ATTRIB) == folder.parentWd;
        return;
    }
    // Reached by its path: taken only if the path still leads to the folder that is watched,
    // since a watch taken elsewhere would be a new one, outside the tree.
    const std::size_t slash = folder.relativePath.rfind('/');
    const std::string parentPath =
        slash == std::string::npos ? "." : folder.relativePath.substr(0, slash);
    const UniqueFd fd(OpenQuietlyBelow(rootFd_, parentPath,
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && st.st_dev == rootDevice_ &&
        st.st_ino == parent->second.inode)
        parent->second.watchesEntryAttributes =
            AddWatchOn(inotifyFd_, fd.get(), mask_ | IN_ATTRIB) == folder.parentWd;
}

std::optional<std::int64_t> WatchTree::BlindSince(int parentWd, std::string_view name) const {
    if (blindSpots_.empty())
        return std::nullopt;
    const auto spot = blindSpots_.find({parentWd, std::string(name)});
    if (spot == blindSpots_.end())
        return std::nullopt;
    return spot->second;
}

std::vector<std::pair<std::string, std::int64_t>> WatchTree::BlindSpotsIn(int parentWd) const {
    std::vector<std::pair<std::string, std::int64_t>> spots;
    // Ordered by parent first: the folder's spots stand together.
    for (auto it = blindSpots_.lower_bound({parentWd, std::string()});
         it != blindSpots_.end() && it->first.first == parentWd; ++it)
        spots.emplace_back(it->first.second, it->second);
    return spots;
}

void WatchTree::ForgetBlindSpot(int parentWd, std::string_view name) {
    if (!blindSpots_.empty())
        blindSpots_.erase({parentWd, std::string(name)});
}

void WatchTree::MoveTo(int wd, int parentWd, std::string_view name) {
    const auto it = nodes_.find(wd);
    if (it == nodes_.end())
        return;
    it->second.parent = parentWd;
    it->second.name = std::string(name);
}

void WatchTree::Detach(int wd) {
    if (const auto it = nodes_.find(wd); it != nodes_.end())
        it->second.parent = kDetached;
}

bool WatchTree::HasPlace(int wd, int parentWd, std::string_view name) const {
    const auto it = nodes_.find(wd);
    return it != nodes_.end() && it->second.parent == parentWd && it->second.name == name;
}

std::optional<std::pair<int, std::string>> WatchTree::PlaceOf(int wd) const {
    const auto it = nodes_.find(wd);
    if (it == nodes_.end() || wd == rootWd_ || !Contains(wd))
        return std::nullopt;
    return std::pair{it->second.parent, it->second.name};
}

void WatchTree::RemoveIfDetached(int top) {
    // A detached folder's chain of parents ends at the marker instead of the root.
    if (!IsBelow(top, kDetached))
        return;
    for (const int wd : FoldersBelow(top)) {
        ::inotify_rm_watch(inotifyFd_, wd);
        nodes_.erase(wd);
    }
}

std::vector<int> WatchTree::FoldersBelow(int top) const {
    std::vector<int> below;
    for (const auto& [wd, node] : nodes_)
        if (IsBelow(wd, top))
            below.push_back(wd);
    return below;
}

void WatchTree::Forget(int wd) {
    nodes_.erase(wd);
    if (wd == rootWd_)
        rootWd_ = -1;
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
