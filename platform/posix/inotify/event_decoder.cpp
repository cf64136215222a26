#include "platform/posix/inotify/event_decoder.h"

#include "platform/posix/changes/notify_tables.h"
#include "platform/posix/win32/utf.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unordered_set>

namespace nolvar::win32 {

namespace {

// Drains a folder may stay unarmed, or away from its path in the tree, before the tree is
// taken to have lost track of the disk: the renames that explain it come within a drain or two.
constexpr int kMaxTries = 3;

} // namespace

EventDecoder::EventDecoder(WatchTree& tree, DWORD filter) : tree_(tree), filter_(filter) {}

void EventDecoder::Decode(const char* data, std::size_t size, std::vector<DecodedChange>& out) {
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size) {
        // The kernel pads each name so that the next event stays aligned.
        const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
        const std::string_view name(event->name,
                                    event->len ? ::strnlen(event->name, event->len) : 0);
        DecodeOne(*event, name, out);
        offset += sizeof(inotify_event) + event->len;
    }
    ArmUnwatchedMovedFolders(out);
}

void EventDecoder::DecodeOne(const inotify_event& event, std::string_view name,
                             std::vector<DecodedChange>& out) {
    const std::uint32_t mask = event.mask;
    if (mask & IN_Q_OVERFLOW) {
        needsRescan_ = true;
        return;
    }
    if (mask & IN_IGNORED) {
        tree_.Forget(event.wd);
        std::erase_if(writing_, [wd = event.wd](const WritingFile& f) { return f.wd == wd; });
        return;
    }
    // Only a folder's own watch tells which folder a rename moved: the kernel queues it right
    // after the rename's halves, and only if the folder was watched when it moved.
    const auto arrivedJustBefore = std::exchange(arrivedLast_, std::nullopt);
    if (mask & IN_MOVE_SELF) {
        FlushPendingMove(out); // a half with no partner before it: moved where nothing watches
        ConfirmFolderRename(event.wd, arrivedJustBefore, out);
        return;
    }
    // Other events without a name are about a watched folder itself (deleted, unmounted, its
    // attributes); its parent's watch reports what matters under the folder's name. Only a
    // folder that holds unreadable ones hears of its own attributes: the right to pass through
    // it, given back, lets them be read.
    if (name.empty()) {
        if (mask & IN_ATTRIB)
            for (auto& [blindName, since] : tree_.BlindSpotsIn(event.wd))
                ArmJoiningFolder(event.wd, blindName, ListingRule{since}, out);
        return;
    }
    // The folder a listing found under this name has left it: a folder made there next is
    // another one, which its creation event must arm.
    if ((mask & IN_ISDIR) && (mask & (IN_DELETE | IN_MOVED_FROM))) {
        TakeListedNew(event.wd, name);
        tree_.ForgetBlindSpot(event.wd, name);
    }
    if ((mask & IN_MOVED_TO) && pendingMove_ && pendingMove_->cookie == event.cookie) {
        CompleteMove(event.wd, name, out);
        return;
    }
    FlushPendingMove(out);

    if (mask & IN_MOVED_FROM) {
        // The old path is taken now: the tree may change before the partner arrives. A folder
        // that left the tree has none, but its renames are followed all the same.
        pendingMove_ = PendingMove{event.cookie, event.wd, std::string(name),
                                   RelativePath(event.wd, name), (mask & IN_ISDIR) != 0};
        return;
    }
    const ActionList actions = ActionsFor(mask, event.wd, name);
    if (actions.count > 0) {
        if (auto relativePath = RelativePath(event.wd, name)) {
            Emit(actions, *relativePath, out);
            if (!(mask & (IN_ISDIR | IN_DELETE)))
                Remember(event.wd, name, std::move(*relativePath));
        }
    }
    if (!(mask & IN_ISDIR))
        return;
    if (mask & IN_CREATE) {
        // A folder that the listing of a new folder above it found already is watched and
        // listed: its watch came before that listing, so the two together saw all of it.
        if (TakeListedNew(event.wd, name))
            return;
        // Everything in a folder made just now is new, and may have been written before the
        // folder's watch existed (mkdir -p a/b && cp x a/b/ can finish before this is read).
        ArmJoiningFolder(event.wd, name, ListingRule{}, out);
    } else if (mask & IN_MOVED_TO) {
        // Moved in from outside, back in after leaving, or the late half of a rename split by
        // a drained queue.
        FolderArrived(event.cookie, event.wd, name);
        arrivedLast_ = event.cookie;
    } else if (mask & IN_ATTRIB) {
        // A folder that could not be read had its mode, owner or access list changed: once it
        // can be read it is watched, and what was written there while it was blind is listed.
        if (const auto since = tree_.BlindSince(event.wd, name))
            ArmJoiningFolder(event.wd, name, ListingRule{*since}, out);
    }
}

ActionList EventDecoder::ActionsFor(std::uint32_t mask, int wd, std::string_view name) {
    if (mask & IN_ISDIR)
        return ActionsForEvent(mask, filter_, false).actions;
    const auto it = writing_.find(WritingFileView{wd, name});
    const bool writing = it != writing_.end();
    const EventActions result = ActionsForEvent(mask, filter_, writing);
    if (result.writingAfter && !writing)
        writing_.insert(WritingFile{wd, std::string(name)});
    else if (!result.writingAfter && writing)
        writing_.erase(it);
    return result.actions;
}

bool EventDecoder::TakeListedNew(int wd, std::string_view name) {
    const auto it = listedNew_.find(WritingFileView{wd, name});
    if (it == listedNew_.end())
        return false;
    listedNew_.erase(it);
    return true;
}

// A folder that joins the tree is watched, with everything below it, and what it already
// holds is reported under rule.
void EventDecoder::ArmJoiningFolder(int parentWd, std::string_view name, ListingRule rule,
                                    std::vector<DecodedChange>& out) {
    WaitingFolder folder{parentWd, std::string(name), rule, 0};
    if (!TryArm(folder, out)) {
        Doubt();
        waiting_.push_back(std::move(folder));
    }
}

// False when the folder's parent has moved in ways the events read so far do not tell yet.
bool EventDecoder::TryArm(const WaitingFolder& folder, std::vector<DecodedChange>& out) {
    std::vector<FoundEntry> found;
    switch (tree_.ArmFolder(folder.parentWd, folder.name, &found, folder.rule)) {
    case ArmOutcome::Stale:
        return false;
    case ArmOutcome::WatchLimit:
        watchLimitHit_ = true;
        break;
    case ArmOutcome::Done:
        break;
    }
    // A new folder's content is new, as its own events would have told; a folder that came
    // from elsewhere gets one entry for each file that changed, as after a loss.
    const bool fresh = folder.rule.changedSince == ListingRule::kEverything;
    for (FoundEntry& entry : found) {
        Emit(fresh ? ActionsForFoundEntry(entry.isFolder, filter_)
                   : ActionsForRelistedEntry(entry.isFolder, filter_),
             entry.relativePath, out);
        const auto slash = entry.relativePath.rfind('/');
        std::string name = entry.relativePath.substr(slash == std::string::npos ? 0 : slash + 1);
        // Its own creation event may still be queued (mkdir -p runs ahead of the reader).
        if (entry.isFolder && fresh)
            listedNew_.insert(WritingFile{entry.folderId, std::move(name)});
        else if (!entry.isFolder)
            Remember(entry.folderId, name, std::move(entry.relativePath));
    }
    return true;
}

// Once the queue is read empty the tree knows every rename so far, so a folder that waited
// can be found. One that still cannot means the tree no longer matches the disk: it is
// armed and listed anew rather than followed blind.
void EventDecoder::ArmWaitingFolders(std::vector<DecodedChange>& out) {
    std::vector<WaitingFolder> waiting = std::exchange(waiting_, {});
    for (WaitingFolder& folder : waiting) {
        if (TryArm(folder, out))
            continue;
        if (++folder.tries >= kMaxTries)
            needsRescan_ = true;
        else
            waiting_.push_back(std::move(folder));
    }
}

void EventDecoder::CompleteMove(int toWd, std::string_view toName,
                                std::vector<DecodedChange>& out) {
    PendingMove from = std::move(*pendingMove_);
    pendingMove_.reset();
    const std::uint32_t folderBit = from.isFolder ? IN_ISDIR : 0;
    ActionsFor(IN_MOVED_FROM | folderBit, from.wd,
               from.name); // ends a write run under the old name
    const auto toPath = RelativePath(toWd, toName);
    if (from.isFolder)
        renames_.push_back(
            {from.cookie, Spot{from.wd, from.name}, Spot{toWd, std::string(toName)}, round_});
    if (!from.relativePath) {
        // From a folder that has left the tree: it arrives.
        const ActionList actions = ActionsFor(IN_MOVED_TO | folderBit, toWd, toName);
        if (toPath) {
            Emit(actions, *toPath, out);
            if (!from.isFolder)
                Remember(toWd, toName, *toPath);
        }
        return;
    }
    if (!RenameIsReported(from.isFolder, filter_))
        return;
    if (!toPath) {
        Emit(ActionsForEvent(IN_MOVED_FROM | folderBit, filter_, false).actions, *from.relativePath,
             out);
        return;
    }
    ActionList oldName;
    oldName.Add(FILE_ACTION_RENAMED_OLD_NAME);
    ActionList newName;
    newName.Add(FILE_ACTION_RENAMED_NEW_NAME);
    Emit(oldName, *from.relativePath, out);
    Emit(newName, *toPath, out);
    if (!from.isFolder)
        Remember(toWd, toName, *toPath);
}

void EventDecoder::FlushPendingMove(std::vector<DecodedChange>& out) {
    if (!pendingMove_)
        return;
    PendingMove from = std::move(*pendingMove_);
    pendingMove_.reset();
    const std::uint32_t mask = IN_MOVED_FROM | (from.isFolder ? IN_ISDIR : 0);
    const ActionList actions = ActionsFor(mask, from.wd, from.name);
    if (from.relativePath)
        Emit(actions, *from.relativePath, out);
    if (from.isFolder)
        renames_.push_back(
            {from.cookie, Spot{from.wd, std::move(from.name)}, std::nullopt, round_});
}

// The second half of a rename whose first half was read alone, or a folder that came from
// where nothing watches.
void EventDecoder::FolderArrived(std::uint32_t cookie, int wd, std::string_view name) {
    for (FolderRename& rename : renames_) {
        if (rename.cookie == cookie && rename.from && !rename.to && !rename.confirmed) {
            rename.to = Spot{wd, std::string(name)};
            rename.round = round_;
            rename.guessed = false;
            return;
        }
    }
    renames_.push_back({cookie, std::nullopt, Spot{wd, std::string(name)}, round_});
}

// The folder wd moved. Its own event comes right after the halves of its rename, so a folder
// of the tree moved by the latest rename not yet explained that starts where the tree has it
// (an earlier one from the same place moved a folder not watched then). A folder outside the
// tree moves unseen, also into a folder of the tree not watched yet: it came in by the arrival
// read just before its event only if it stands there.
void EventDecoder::ConfirmFolderRename(int wd, std::optional<std::uint32_t> arrivedJustBefore,
                                       std::vector<DecodedChange>& out) {
    const bool inTree = tree_.Contains(wd);
    for (auto it = renames_.rbegin(); it != renames_.rend(); ++it) {
        FolderRename& rename = *it;
        if (rename.confirmed)
            continue;
        const bool fits = rename.from
                              ? tree_.HasPlace(wd, rename.from->parentWd, rename.from->name)
                              : !inTree && rename.cookie == arrivedJustBefore &&
                                    tree_.StandsAt(wd, rename.to->parentWd, rename.to->name);
        if (!fits)
            continue;
        rename.confirmed = true;
        if (!rename.to) {
            tree_.Detach(wd);
            detached_.push_back({wd, round_});
            return;
        }
        tree_.MoveTo(wd, rename.to->parentWd, rename.to->name);
        movedByEvents_.push_back(wd);
        // Files reported under its old path are reported again under the new one; a folder
        // whose files are too many to follow is listed. A folder back from outside is listed
        // with every folder it brought, wherever these go before the queue empties.
        if (inTree && !recentOverflowed_)
            ReportMovedAgain(wd, out);
        else if (inTree)
            relist_.push_back(wd);
        else
            std::ranges::copy(tree_.FoldersBelow(wd), std::back_inserter(relist_));
        return;
    }
}

// Renames that no folder's own event explained by the end of a read moved a folder this
// descriptor did not watch then: one made or moved in since, whose own events are older than
// its watch. It is armed where it went, as it stands now. Each is kept until the queue has
// been read empty once more, in case its folder's event comes in the next read.
void EventDecoder::ArmUnwatchedMovedFolders(std::vector<DecodedChange>& out) {
    for (FolderRename& rename : renames_) {
        if (rename.confirmed || rename.guessed)
            continue;
        rename.guessed = true;
        if (rename.to)
            ArmJoiningFolder(rename.to->parentWd, rename.to->name, listingRule_, out);
    }
    if (!relist_.empty())
        RelistReturnedFolders(out);
}

// A folder is listed with all below it, so one below another listed is passed over.
void EventDecoder::RelistReturnedFolders(std::vector<DecodedChange>& out) {
    const std::vector<int> relist = std::exchange(relist_, {});
    const std::unordered_set<int> listed(relist.begin(), relist.end());
    for (const int wd : relist) {
        const auto place = tree_.PlaceOf(wd);
        bool below = false;
        for (auto up = place; up && !below; up = tree_.PlaceOf(up->first))
            below = listed.count(up->first) > 0;
        if (place && !below)
            ArmJoiningFolder(place->first, place->second, listingRule_, out);
    }
}

void EventDecoder::QueueDrained(std::vector<DecodedChange>& out) {
    FlushPendingMove(out);
    std::erase_if(renames_, [this](const FolderRename& r) { return r.round != round_; });
    ArmUnwatchedMovedFolders(out);
    ArmWaitingFolders(out);
    // A folder that came back in the meantime has a place in the tree again and stays.
    std::erase_if(detached_, [this](const DetachedFolder& d) {
        if (d.round == round_)
            return false;
        tree_.RemoveIfDetached(d.wd);
        return true;
    });
    CheckMovedFolders();
    if (waiting_.empty() && misplaced_.empty())
        doubtSince_.reset();
    ++round_;
    // Every event queued before those listings has been read by now.
    listedNew_.clear();
}

// A folder moved by its own event stands where the tree now has it, unless renames still
// unread have moved it on, which they explain within a drain or two. One that stays away from
// its path means the tree no longer matches the disk: changes would go to wrong paths or
// unseen, so the tree is armed anew.
void EventDecoder::CheckMovedFolders() {
    std::vector<Misplaced> checking = std::exchange(misplaced_, {});
    for (const int wd : std::exchange(movedByEvents_, {}))
        if (std::none_of(checking.begin(), checking.end(),
                         [wd](const Misplaced& m) { return m.wd == wd; }))
            checking.push_back({wd, 0});
    for (Misplaced& folder : checking) {
        if (tree_.StandsAtItsPath(folder.wd))
            continue;
        Doubt();
        if (++folder.tries >= kMaxTries)
            needsRescan_ = true;
        else
            misplaced_.push_back(folder);
    }
}

// Kept in the order they were reported, so what has been dealt with is a prefix.
void EventDecoder::Remember(int wd, std::string_view name, std::string path) {
    constexpr std::size_t kMaxRecent = 100'000;
    ++emitted_;
    if (recent_.size() >= kMaxRecent) {
        recent_.pop_front();
        recentOverflowed_ = true;
    }
    recent_.push_back({emitted_, wd, std::string(name), std::move(path)});
}

void EventDecoder::ForgetHandedOver(std::uint64_t upTo) {
    while (!recent_.empty() && recent_.front().number <= upTo)
        recent_.pop_front();
    if (recent_.empty())
        recentOverflowed_ = false;
}

void EventDecoder::ReportMovedAgain(int movedWd, std::vector<DecodedChange>& out) {
    for (RecentChange& change : recent_) {
        if (!tree_.IsBelow(change.wd, movedWd))
            continue;
        auto path = RelativePath(change.wd, change.name);
        if (!path || *path == change.path)
            continue;
        Emit(ActionsForRelistedEntry(false, filter_), *path, out);
        change.path = std::move(*path);
    }
}

void EventDecoder::Reset() {
    pendingMove_.reset();
    renames_.clear();
    relist_.clear();
    detached_.clear();
    writing_.clear();
    waiting_.clear();
    movedByEvents_.clear();
    misplaced_.clear();
    doubtSince_.reset();
    recent_.clear();
    listedNew_.clear();
    recentOverflowed_ = false;
    needsRescan_ = false;
    watchLimitHit_ = false;
}

std::optional<std::string> EventDecoder::RelativePath(int wd, std::string_view name) const {
    auto path = tree_.PathOf(wd);
    if (!path)
        return std::nullopt;
    if (!path->empty())
        *path += '/';
    path->append(name);
    return path;
}

void EventDecoder::Emit(const ActionList& actions, std::string_view relativePath,
                        std::vector<DecodedChange>& out) {
    AppendChanges(actions, relativePath, out);
}

std::size_t EventDecoder::WritingHash::operator()(const WritingFileView& f) const {
    return std::hash<std::string_view>{}(f.name) * 31 + static_cast<std::size_t>(f.wd);
}

} // namespace nolvar::win32
