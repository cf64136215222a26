#include "platform/posix/event_decoder.h"

#include "platform/posix/notify_tables.h"
#include "platform/posix/utf.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nolvar::win32 {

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
    // Events without a name are about a watched folder itself (deleted, moved, unmounted,
    // its attributes); its parent's watch reports what matters under the folder's name.
    if (name.empty())
        return;
    // The folder a listing found under this name has left it: a folder made there next is
    // another one, which its creation event must arm.
    if ((mask & IN_ISDIR) && (mask & (IN_DELETE | IN_MOVED_FROM)))
        TakeListedNew(event.wd, name);
    if ((mask & IN_MOVED_TO) && pendingMove_ && pendingMove_->cookie == event.cookie) {
        CompleteMove(event.wd, name, out);
        return;
    }
    FlushPendingMove(out);

    if (mask & IN_MOVED_FROM) {
        // The old path is taken now: the tree may change before the partner arrives.
        if (auto relativePath = RelativePath(event.wd, name))
            pendingMove_ = PendingMove{event.cookie, event.wd, std::string(name),
                                       std::move(*relativePath), (mask & IN_ISDIR) != 0};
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
        // a drained queue. Whatever was written into it since the last change handed over
        // may have happened while nothing watched it for this tree.
        ReattachLatePartner(event, name);
        ArmJoiningFolder(event.wd, name, listingRule_, out);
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
    if (!TryArm(folder, out))
        waiting_.push_back(std::move(folder));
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
            listedNew_.insert(WritingFile{entry.folderWd, std::move(name)});
        else if (!entry.isFolder)
            Remember(entry.folderWd, name, std::move(entry.relativePath));
    }
    return true;
}

// Once the queue is read empty the tree knows every rename so far, so a folder that waited
// can be found. One that still cannot means the tree no longer matches the disk: it is
// armed and listed anew rather than followed blind.
void EventDecoder::ArmWaitingFolders(std::vector<DecodedChange>& out) {
    constexpr int kMaxTries = 3;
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
    // A folder the tree does not know was never watched (its arming found nothing): it joins
    // the tree now.
    if (from.isFolder) {
        const auto moved = tree_.MoveFolder(from.wd, from.name, toWd, toName);
        if (!moved || recentOverflowed_)
            ArmJoiningFolder(toWd, toName, listingRule_, out);
        else
            ReportMovedAgain(*moved, out);
    }
    if (!RenameIsReported(from.isFolder, filter_))
        return;
    if (!toPath) {
        Emit(ActionsForEvent(IN_MOVED_FROM | folderBit, filter_, false).actions, from.relativePath,
             out);
        return;
    }
    ActionList oldName;
    oldName.Add(FILE_ACTION_RENAMED_OLD_NAME);
    ActionList newName;
    newName.Add(FILE_ACTION_RENAMED_NEW_NAME);
    Emit(oldName, from.relativePath, out);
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
    Emit(ActionsFor(mask, from.wd, from.name), from.relativePath, out);
    if (from.isFolder)
        if (const auto wd = tree_.DetachFolder(from.wd, from.name))
            detached_.push_back({from.cookie, *wd, round_});
}

// The kernel queues both halves of a rename within one call, but a read can fall between
// them, or another thread's event can. A folder detached meanwhile kept its watches, so
// nothing written into it in between is lost; it only needs its place in the tree back.
bool EventDecoder::ReattachLatePartner(const inotify_event& event, std::string_view name) {
    auto it = std::find_if(detached_.begin(), detached_.end(),
                           [&](const DetachedFolder& d) { return d.cookie == event.cookie; });
    if (it == detached_.end())
        return false;
    tree_.AttachFolder(it->wd, event.wd, name);
    detached_.erase(it);
    return true;
}

void EventDecoder::QueueDrained(std::vector<DecodedChange>& out) {
    FlushPendingMove(out);
    ArmWaitingFolders(out);
    // A folder that came back in the meantime has a place in the tree again and stays.
    std::erase_if(detached_, [this](const DetachedFolder& d) {
        if (d.round == round_)
            return false;
        tree_.RemoveIfDetached(d.wd);
        return true;
    });
    ++round_;
    // Every event queued before those listings has been read by now.
    listedNew_.clear();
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
    detached_.clear();
    writing_.clear();
    waiting_.clear();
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

void AppendChanges(const ActionList& actions, std::string_view relativePath,
                   std::vector<DecodedChange>& out) {
    if (actions.count == 0)
        return;
    std::u16string name = Utf8ToUtf16(relativePath);
    for (int i = 0; i < actions.count; ++i)
        out.push_back({actions.actions[i], i + 1 < actions.count ? name : std::move(name)});
}

void EventDecoder::Emit(const ActionList& actions, std::string_view relativePath,
                        std::vector<DecodedChange>& out) {
    AppendChanges(actions, relativePath, out);
}

std::size_t EventDecoder::WritingHash::operator()(const WritingFileView& f) const {
    return std::hash<std::string_view>{}(f.name) * 31 + static_cast<std::size_t>(f.wd);
}

} // namespace nolvar::win32
