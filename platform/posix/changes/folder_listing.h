// Lists a folder tree for the files that changed since a moment, without watching it.
#pragma once

#include "platform/posix/changes/blind_folder.h"
#include "platform/posix/changes/listing_rule.h"
#include "platform/posix/unique_fd.h"

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace nolvar::win32 {

/// A walk of the tree below one folder that can stop after any number of entries and go on
/// later, so that a listing of a large tree is handed over piece by piece and never held whole.
/// Descends (when recursive) into every folder on device; symbolic links are never followed,
/// and a folder that vanishes meanwhile is skipped: its own events tell the rest. A folder that
/// cannot be read, or is on another filesystem, is skipped and noted.
class TreeListing {
  public:
    /// rootFd: the watched folder (borrowed, kept open by the caller while the walk lasts);
    /// relativePath: where below it the walk starts ("" for the root itself).
    TreeListing(int rootFd, dev_t device, std::string relativePath, ListingRule rule,
                bool recursive);

    /// Appends up to maxEntries entries that pass the rule, looking at no more than maxLooked
    /// entries; true once the walk has ended.
    bool Next(std::size_t maxEntries, std::vector<FoundEntry>& found,
              std::size_t maxLooked = std::numeric_limits<std::size_t>::max());
    /// 0, or the errno that kept the starting folder from being listed.
    int Error() const { return error_; }
    /// The folders below the start that could not be read, since the last call.
    BlindFolderNews TakeBlindFolders() { return blindNotes_.Take(); }

  private:
    bool OpenNextFolder();
    void Take(const dirent64& entry, std::vector<FoundEntry>& found);

    const int rootFd_;
    const dev_t device_;
    const ListingRule rule_;
    const bool recursive_;
    std::vector<std::string> pending_; // folders still to be listed
    std::string folder_;               // the folder being listed
    UniqueFd fd_;                      // ... and its descriptor
    std::vector<char> buffer_;         // its entries, as the last getdents64 returned them
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
    bool first_ = true;
    int error_ = 0;
    BlindFolderNotes blindNotes_;
};

/// Appends to found every file and folder below relativePath that passes rule, in one go: a
/// TreeListing run to its end. Returns 0, or the errno that kept the starting folder from being
/// listed.
int ListChanged(int rootFd, dev_t device, const std::string& relativePath, ListingRule rule,
                bool recursive, std::vector<FoundEntry>& found);

} // namespace nolvar::win32
