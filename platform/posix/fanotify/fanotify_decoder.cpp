#include "platform/posix/fanotify/fanotify_decoder.h"

#include "platform/posix/changes/folder_listing.h"
#include "platform/posix/changes/path_parts.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstring>

namespace nolvar::win32 {

// The filter tables speak inotify; fanotify gives the same events the same bits.
static_assert(FAN_CREATE == IN_CREATE && FAN_DELETE == IN_DELETE && FAN_MODIFY == IN_MODIFY &&
              FAN_CLOSE_WRITE == IN_CLOSE_WRITE && FAN_ATTRIB == IN_ATTRIB &&
              FAN_MOVED_FROM == IN_MOVED_FROM && FAN_MOVED_TO == IN_MOVED_TO &&
              FAN_ONDIR == IN_ISDIR && FAN_Q_OVERFLOW == IN_Q_OVERFLOW);

namespace {

// The order in which the events of one file happen, for an event the kernel merged from
// several: the queue keeps one event per file and name while it is not read.
constexpr std::uint32_t kLifeOrder[] = {FAN_CREATE, FAN_ATTRIB, FAN_MODIFY, FAN_CLOSE_WRITE,
                                        FAN_DELETE};
// Kept until handed over, as EventDecoder keeps them.
constexpr std::size_t kMaxRecent = 100'000;

} // namespace

std::uint64_t FanotifyMaskForFilter(DWORD filter, bool watchSubtree) {
    const std::uint32_t inotify = InotifyMaskForFilter(filter, watchSubtree);
    std::uint64_t mask = inotify & (IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB);
    // Folder renames and deletions anywhere may move the watched folder or change the paths
    // the folder cache holds, so they are asked for whatever the filter.
    mask |= FAN_RENAME | FAN_DELETE | FAN_ONDIR;
    return mask;
}

FanotifyDecoder::FanotifyDecoder(FolderHandles& folders, DWORD filter, bool subtree)
    : folders_(folders), filter_(filter), subtree_(subtree) {}

void FanotifyDecoder::Decode(const char* data, std::size_t size, std::vector<DecodedChange>& out) {
    std::size_t offset = 0;
    while (offset + sizeof(fanotify_event_metadata) <= size) {
        // Events are aligned to four bytes only: the header is copied out for its 64-bit mask.
        fanotify_event_metadata meta{};
        std::memcpy(&meta, data + offset, sizeof meta);
        if (meta.event_len < sizeof meta || offset + meta.event_len > size)
            break;
        const char* event = data + offset;
        offset += meta.event_len;
        if (meta.vers != FANOTIFY_METADATA_VERSION || (meta.mask & FAN_Q_OVERFLOW)) {
            needsRescan_ = true;
            continue;
        }
        Named entry;
        Named from;
        Named to;
        const file_handle* moved = nullptr;
        for (std::size_t at = meta.metadata_len;
             at + sizeof(fanotify_event_info_header) <= meta.event_len;) {
            fanotify_event_info_header header{};
            std::memcpy(&header, event + at, sizeof header);
            if (header.len < sizeof(fanotify_event_info_fid) + sizeof(file_handle) ||
                at + header.len > meta.event_len)
                break;
            const auto* handle = reinterpret_cast<const file_handle*>(
                event + at + offsetof(fanotify_event_info_fid, handle));
            const char* name =
                reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
            const char* end = event + at + header.len;
            Named named{handle, name < end ? std::string_view(name, ::strnlen(name, end - name))
                                           : std::string_view()};
            if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME)
                entry = named;
            else if (header.info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME)
                from = named;
            else if (header.info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME)
                to = named;
            else if (header.info_type == FAN_EVENT_INFO_TYPE_FID)
                moved = handle;
            at += header.len;
        }
        const bool isFolder = meta.mask & FAN_ONDIR;
        if ((meta.mask & FAN_RENAME) && from.folder && to.folder)
            DecodeRename(isFolder, from, to, moved, out);
        if (entry.folder && !entry.name.empty())
            DecodeOne(meta.mask & ~std::uint64_t{FAN_RENAME}, entry, out);
    }
}

void FanotifyDecoder::DecodeOne(std::uint64_t mask, const Named& entry,
                                std::vector<DecodedChange>& out) {
    const std::uint32_t folderBit = (mask & FAN_ONDIR) ? IN_ISDIR : 0;
    const auto path = PathOf(entry);
    if (!path)
        return; // outside the tree: one lookup in the cache once the folder is known
    // The files about to be written in a new folder name it by its handle.
    if (folderBit && subtree_ && (mask & FAN_CREATE) && !(mask & FAN_DELETE))
        folders_.Seed(*path);
    bool present = false;
    for (const std::uint32_t bit : kLifeOrder) {
        if (!(mask & bit))
            continue;
        Emit(ActionsFor(bit | folderBit, entry), *path, out);
        present = bit != FAN_DELETE;
    }
    if (present && !folderBit)
        Remember(*path);
}

void FanotifyDecoder::DecodeRename(bool isFolder, const Named& from, const Named& to,
                                   const file_handle* moved, std::vector<DecodedChange>& out) {
    // Kept whole (the record's header and bytes), to be resolved once the read is decoded.
    const std::string movedHandle = moved ? std::string(reinterpret_cast<const char*>(moved),
                                                        sizeof(file_handle) + moved->handle_bytes)
                                          : std::string();
    const std::uint32_t folderBit = isFolder ? IN_ISDIR : 0;
    const auto fromPath = PathOf(from);
    const auto toPath = PathOf(to);
    if (isFolder) {
        // Every cached path below the folder, and every verdict of a folder that came in or
        // went out with it, is stale now; the next event of each folder resolves it anew.
        folders_.Clear();
    }
    ActionsFor(IN_MOVED_FROM | folderBit, from); // ends a write run under the old name
    if (fromPath && toPath) {
        if (RenameIsReported(isFolder, filter_)) {
            ActionList oldName;
            oldName.Add(FILE_ACTION_RENAMED_OLD_NAME);
            ActionList newName;
            newName.Add(FILE_ACTION_RENAMED_NEW_NAME);
            Emit(oldName, *fromPath, out);
            Emit(newName, *toPath, out);
        }
        // Too many to follow one by one, or brought in by a folder still to be listed and
        // gone on before that: listed where it is.
        if (isFolder && subtree_ && (recentOverflowed_ || CameWithAJoinedFolder(from)))
            joined_.push_back({*toPath, movedHandle});
        else if (isFolder)
            ReportMovedAgain(*fromPath, *toPath, out);
        else
            Remember(*toPath);
    } else if (fromPath) {
        Emit(ActionsForEvent(IN_MOVED_FROM | folderBit, filter_, false).actions, *fromPath, out);
    } else if (toPath) {
        Emit(ActionsForEvent(IN_MOVED_TO | folderBit, filter_, false).actions, *toPath, out);
        if (isFolder && subtree_)
            joined_.push_back({*toPath, movedHandle});
        else if (!isFolder)
            Remember(*toPath);
    }
}

std::optional<std::string> FanotifyDecoder::PathOf(const Named& entry) {
    const std::string* folder = folders_.RelativePath(*entry.folder);
    if (!folder || (!subtree_ && !folder->empty()))
        return std::nullopt;
    return JoinPath(*folder, entry.name);
}

ActionList FanotifyDecoder::ActionsFor(std::uint32_t mask, const Named& entry) {
    if (mask & IN_ISDIR)
        return ActionsForEvent(mask, filter_, false).actions;
    const std::string& key = WritingKey(entry);
    const auto it = writing_.find(key);
    const bool writing = it != writing_.end();
    const EventActions result = ActionsForEvent(mask, filter_, writing);
    if (result.writingAfter && !writing)
        writing_.insert(key);
    else if (!result.writingAfter && writing)
        writing_.erase(it);
    return result.actions;
}

// The folder's handle, its length first so that no handle and name can pass for another.
const std::string& FanotifyDecoder::WritingKey(const Named& entry) {
    const std::string_view handle = FolderHandles::KeyOf(*entry.folder);
    keyScratch_.assign(1, static_cast<char>(handle.size()));
    keyScratch_.append(handle);
    keyScratch_.append(entry.name);
    return keyScratch_;
}

// Both sides as they stand now: the paths the events gave may be older than renames since.
bool FanotifyDecoder::CameWithAJoinedFolder(const Named& from) {
    if (joined_.empty())
        return false;
    const auto parent = folders_.PathNow(*from.folder);
    if (!parent)
        return false;
    const std::string path = JoinPath(*parent, from.name);
    return std::any_of(joined_.begin(), joined_.end(), [&](const Joined& folder) {
        const auto top = JoinedPathNow(folder);
        return top && path.starts_with(*top) &&
               (top->empty() || path.size() == top->size() || path[top->size()] == '/');
    });
}

std::optional<std::string> FanotifyDecoder::JoinedPathNow(const Joined& folder) {
    if (folder.handle.empty())
        return folder.path;
    return folders_.PathNow(*reinterpret_cast<const file_handle*>(folder.handle.data()));
}

void FanotifyDecoder::ListJoinedFolders(int rootFd, dev_t device, ListingRule rule,
                                        std::vector<DecodedChange>& out) {
    std::vector<FoundEntry> found;
    for (const Joined& folder : std::exchange(joined_, {})) {
        // Renames read after its arrival may have taken it elsewhere, or out again; another
        // folder may stand at the place it came to.
        if (const auto path = JoinedPathNow(folder))
            ListChanged(rootFd, device, *path, rule, true, found);
    }
    for (const FoundEntry& entry : found)
        EmitListed(entry, out);
}

void FanotifyDecoder::EmitListed(const FoundEntry& entry, std::vector<DecodedChange>& out) {
    Emit(ActionsForRelistedEntry(entry.isFolder, filter_), entry.relativePath, out);
    if (!entry.isFolder)
        Remember(entry.relativePath);
}

// Kept in the order they were reported, so what has been dealt with is a prefix.
void FanotifyDecoder::Remember(std::string path) {
    ++emitted_;
    if (recent_.size() >= kMaxRecent) {
        recent_.pop_front();
        recentOverflowed_ = true;
    }
    recent_.push_back({emitted_, std::move(path)});
}

void FanotifyDecoder::ForgetHandedOver(std::uint64_t upTo) {
    while (!recent_.empty() && recent_.front().number <= upTo)
        recent_.pop_front();
    if (recent_.empty())
        recentOverflowed_ = false;
}

// The caller may not have tested a file yet when a folder above it is renamed: the path it
// was given is gone, so the file is reported again under the new one.
void FanotifyDecoder::ReportMovedAgain(const std::string& from, const std::string& to,
                                       std::vector<DecodedChange>& out) {
    const std::string prefix = from + '/';
    for (RecentChange& change : recent_) {
        if (!change.path.starts_with(prefix))
            continue;
        change.path = to + '/' + change.path.substr(prefix.size());
        Emit(ActionsForRelistedEntry(false, filter_), change.path, out);
    }
}

void FanotifyDecoder::Reset() {
    writing_.clear();
    joined_.clear();
    recent_.clear();
    recentOverflowed_ = false;
    needsRescan_ = false;
}

void FanotifyDecoder::Emit(const ActionList& actions, std::string_view relativePath,
                           std::vector<DecodedChange>& out) {
    AppendChanges(actions, relativePath, out);
}

} // namespace nolvar::win32
