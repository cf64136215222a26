// Turns the events of a filesystem-wide fanotify mark into the file actions of one watched
// tree.
#pragma once

#include <windows.h>

#include "platform/posix/changes/decoded_change.h"
#include "platform/posix/changes/listing_rule.h"
#include "platform/posix/fanotify/folder_handles.h"
#include "platform/posix/changes/notify_tables.h"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct file_handle;

namespace nolvar::win32 {

/// The fanotify mask to mark the filesystem with, for a filter and the subtree flag: the
/// events the inotify mask asks for, renames as one event with both names, and folder events.
std::uint64_t FanotifyMaskForFilter(DWORD filter, bool watchSubtree);

/// Decodes the events of one fanotify descriptor that reports folder handles and names.
/// Events in folders outside the tree are dropped after one cache lookup; a write run is one
/// entry when it starts and one at close; a folder renamed within the tree reports again the
/// files not yet handed over under their new paths; a folder moved in from outside is named
/// for listing. Used by one thread at a time.
class FanotifyDecoder {
  public:
    FanotifyDecoder(FolderHandles& folders, DWORD filter, bool subtree);

    /// Decodes the events of one read() (size bytes at data), appending what they report.
    void Decode(const char* data, std::size_t size, std::vector<DecodedChange>& out);

    /// Lists the folders moved into the tree from outside since the last call (nothing
    /// reported what was written into them for this tree), reporting what passes rule.
    /// rootFd: the watched folder; device: its filesystem.
    void ListJoinedFolders(int rootFd, dev_t device, ListingRule rule,
                           std::vector<DecodedChange>& out);
    /// The kernel's queue overflowed since the last Reset.
    bool NeedsRescan() const { return needsRescan_; }

    /// Reports the actions for a file or folder found by a listing and keeps it as a recent
    /// change.
    void EmitListed(const FoundEntry& entry, std::vector<DecodedChange>& out);
    /// Whether folders moved in wait for ListJoinedFolders.
    bool HasJoinedFolders() const { return !joined_.empty(); }
    /// As EventDecoder: the changes up to this one have been handed over and dealt with.
    void ForgetHandedOver(std::uint64_t upTo);
    std::uint64_t Emitted() const { return emitted_; }
    /// Forgets every write run and recent change; for a tree listed anew.
    void Reset();

  private:
    struct Named {
        const file_handle* folder = nullptr;
        std::string_view name;
    };
    // A folder that came in from outside: where it arrived, and its own handle (its type and
    // bytes as the event gave them) to find it where it is once the read is decoded.
    struct Joined {
        std::string path;
        std::string handle;
    };
    std::optional<std::string> JoinedPathNow(const Joined& folder);
    struct RecentChange {
        std::uint64_t number;
        std::string path;
    };

    void DecodeOne(std::uint64_t mask, const Named& entry, std::vector<DecodedChange>& out);
    void DecodeRename(bool isFolder, const Named& from, const Named& to, const file_handle* moved,
                      std::vector<DecodedChange>& out);
    std::optional<std::string> PathOf(const Named& entry);
    bool CameWithAJoinedFolder(const Named& from);
    ActionList ActionsFor(std::uint32_t mask, const Named& entry);
    const std::string& WritingKey(const Named& entry);
    void Remember(std::string path);
    void ReportMovedAgain(const std::string& from, const std::string& to,
                          std::vector<DecodedChange>& out);
    void Emit(const ActionList& actions, std::string_view relativePath,
              std::vector<DecodedChange>& out);

    FolderHandles& folders_;
    DWORD filter_;
    bool subtree_;
    // A file whose write run has been reported and not yet closed, known by its folder's
    // handle and its name, so that renaming a folder above it does not lose track of it.
    std::unordered_set<std::string> writing_;
    std::string keyScratch_;
    std::vector<Joined> joined_;
    std::deque<RecentChange> recent_;
    std::uint64_t emitted_ = 0;
    bool recentOverflowed_ = false; // too many to keep: a renamed folder is listed instead
    bool needsRescan_ = false;
};

} // namespace nolvar::win32
