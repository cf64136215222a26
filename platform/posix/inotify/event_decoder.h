// Turns inotify events into the file actions of one watched tree.
#pragma once

#include <windows.h>

#include "platform/posix/changes/decoded_change.h"
#include "platform/posix/changes/notify_tables.h"
#include "platform/posix/inotify/watch_tree.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct inotify_event;

namespace nolvar::win32 {

/// Decodes the events of one inotify descriptor: pairs rename halves by cookie, folds a file's
/// writes into one entry per write run, and keeps the watch tree in step with folders that
/// appear, move or leave. Used by one thread at a time.
class EventDecoder {
  public:
    EventDecoder(WatchTree& tree, DWORD filter);

    /// Decodes the events of one read() (size bytes at data), appending what they report.
    void Decode(const char* data, std::size_t size, std::vector<DecodedChange>& out);
    /// Called whenever the kernel queue has been read empty. A rename half still waiting for
    /// its partner is reported as a move out of the tree (it can still pair up in the next
    /// round); folders moved by renames that no watch of theirs confirmed are armed where
    /// they went; folders that left the tree a round ago lose their watches; folders whose
    /// arming had to wait for later events are armed now.
    void QueueDrained(std::vector<DecodedChange>& out);

    /// The changes up to this one (counted as Emitted() counts them) have been handed over
    /// and dealt with: a folder renamed from now on cannot make their paths stale.
    void ForgetHandedOver(std::uint64_t upTo);
    /// How many file changes have been reported so far.
    std::uint64_t Emitted() const { return emitted_; }

    /// Which files a folder that joins the tree (created, moved in, or back) reports: those
    /// changed since the oldest change that may not have been handed over yet.
    void SetListingRule(ListingRule rule) { listingRule_ = rule; }

    /// The kernel's queue overflowed, or the tree could not be followed, since the last Reset:
    /// changes were lost and the tree must be armed and listed anew.
    bool NeedsRescan() const { return needsRescan_; }
    /// The listing rule in force when the tree first stopped matching the disk (a folder that
    /// could not be armed yet, or one found elsewhere than the tree says), if it still does:
    /// what changed since then may have gone unseen, so a rescan lists from there.
    std::optional<ListingRule> DoubtSince() const { return doubtSince_; }
    /// Whether a new folder could not be watched (watch limit) since the last call.
    bool TakeWatchLimitHit() { return std::exchange(watchLimitHit_, false); }
    /// Forgets every pending rename, write run and waiting folder; for a tree armed anew.
    void Reset();

  private:
    // A folder that its own event showed leaving the tree; its watches go after a round.
    struct DetachedFolder {
        int wd;
        std::uint64_t round;
    };
    // A name in a watched folder.
    struct Spot {
        int parentWd;
        std::string name;
    };
    // A folder rename as far as the watched folders saw it: from where and to where (either
    // side may be outside what is watched). Which folder moved, its own IN_MOVE_SELF tells.
    struct FolderRename {
        std::uint32_t cookie;
        std::optional<Spot> from;
        std::optional<Spot> to;
        std::uint64_t round;
        bool confirmed = false; // its folder's own event came
        bool guessed = false;   // none came before the queue emptied: an unwatched folder
    };
    struct PendingMove {
        std::uint32_t cookie;
        int wd;
        std::string name;
        std::optional<std::string> relativePath; // none in a folder that left the tree
        bool isFolder;
    };

    // A file whose write run has been reported and not yet closed, known by its folder's watch
    // and its name, so that renaming a folder above it does not lose track of it.
    struct WritingFile {
        int wd;
        std::string name;
    };
    struct WritingFileView {
        int wd;
        std::string_view name;
    };
    // Heterogeneous lookup: the many IN_MODIFY events of a write run build no string.
    struct WritingHash {
        using is_transparent = void;
        std::size_t operator()(const WritingFileView& f) const;
        std::size_t operator()(const WritingFile& f) const { return (*this)(View(f)); }
    };
    struct WritingEqual {
        using is_transparent = void;
        template <class A, class B> bool operator()(const A& a, const B& b) const {
            return View(a).wd == View(b).wd && View(a).name == View(b).name;
        }
    };
    static WritingFileView View(const WritingFile& f) { return {f.wd, f.name}; }
    static WritingFileView View(const WritingFileView& f) { return f; }

    void DecodeOne(const inotify_event& event, std::string_view name,
                   std::vector<DecodedChange>& out);
    void CompleteMove(int toWd, std::string_view toName, std::vector<DecodedChange>& out);
    void FlushPendingMove(std::vector<DecodedChange>& out);
    void FolderArrived(std::uint32_t cookie, int wd, std::string_view name);
    void ConfirmFolderRename(int wd, std::optional<std::uint32_t> arrivedJustBefore,
                             std::vector<DecodedChange>& out);
    void ArmUnwatchedMovedFolders(std::vector<DecodedChange>& out);
    void RelistReturnedFolders(std::vector<DecodedChange>& out);
    ActionList ActionsFor(std::uint32_t mask, int wd, std::string_view name);
    // A folder named by an event whose path could not be checked yet.
    struct WaitingFolder {
        int parentWd;
        std::string name;
        ListingRule rule;
        int tries;
    };

    // A file change reported under path, kept until it is known to have been dealt with: if a
    // folder above it is renamed before then, the path the caller tests is gone, so the file
    // is reported again under its new path.
    struct RecentChange {
        std::uint64_t number;
        int wd;
        std::string name;
        std::string path;
    };
    void Remember(int wd, std::string_view name, std::string path);
    void ReportMovedAgain(int movedWd, std::vector<DecodedChange>& out);

    /// Drops the mark a new folder's listing left on this name; false when there was none.
    bool TakeListedNew(int wd, std::string_view name);
    void ArmJoiningFolder(int parentWd, std::string_view name, ListingRule rule,
                          std::vector<DecodedChange>& out);
    bool TryArm(const WaitingFolder& folder, std::vector<DecodedChange>& out);
    void ArmWaitingFolders(std::vector<DecodedChange>& out);
    void CheckMovedFolders();
    void Doubt() {
        if (!doubtSince_)
            doubtSince_ = listingRule_;
    }
    std::optional<std::string> RelativePath(int wd, std::string_view name) const;
    void Emit(const ActionList& actions, std::string_view relativePath,
              std::vector<DecodedChange>& out);

    WatchTree& tree_;
    DWORD filter_;
    std::optional<PendingMove> pendingMove_;
    std::vector<DetachedFolder> detached_;
    std::vector<FolderRename> renames_; // of this round and the one before
    std::vector<int> relist_;           // folders whose content is listed at the end of the read
    std::optional<std::uint32_t> arrivedLast_; // the cookie of a folder's arrival, for one event
    std::uint64_t round_ = 0;
    std::unordered_set<WritingFile, WritingHash, WritingEqual> writing_;
    // Folders found by the listing of a new folder in this drain, by parent watch and name.
    std::unordered_set<WritingFile, WritingHash, WritingEqual> listedNew_;
    std::vector<WaitingFolder> waiting_;
    // Folders that events of this drain moved: a folder armed by its path since those events
    // were queued may stand for another in the tree, so each is checked against the disk once
    // the queue has been read empty.
    std::vector<int> movedByEvents_;
    // Folders not found at their path in the tree, with the number of drains they have been so.
    struct Misplaced {
        int wd;
        int tries;
    };
    std::vector<Misplaced> misplaced_;
    std::optional<ListingRule> doubtSince_;
    std::deque<RecentChange> recent_;
    std::uint64_t emitted_ = 0;
    bool recentOverflowed_ = false; // too many to keep: a renamed folder is listed instead
    ListingRule listingRule_;
    bool needsRescan_ = false;
    bool watchLimitHit_ = false;
};

} // namespace nolvar::win32
