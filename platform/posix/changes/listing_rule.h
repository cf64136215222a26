// What a listing of the watched tree reports, and how it says it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace nolvar::win32 {

/// Listings after a loss reach this far before the oldest change that may be missing: file
/// times come from a coarse clock, and the system clock may be stepped back a little.
constexpr std::int64_t kListingMarginNs = 2'000'000'000;

/// A file or folder found by a listing.
struct FoundEntry {
    std::string relativePath;
    bool isFolder;
    int folderId; ///< the kernel source's own name for the folder it was found in, or -1
};

/// Which files a listing reports: those whose status changed (ctime) at or after changedSince,
/// in nanoseconds of CLOCK_REALTIME. Writing, renaming, linking and chmod all set the ctime,
/// and no user can set it back, so a file changed after a moment always passes.
struct ListingRule {
    static constexpr std::int64_t kEverything = std::numeric_limits<std::int64_t>::min();
    std::int64_t changedSince = kEverything;
    /// Ask the filesystem for each entry's status as it stands now rather than take what this
    /// machine caches: a scan of a network or FUSE filesystem must see what others changed.
    bool fresh = false;
};

} // namespace nolvar::win32
