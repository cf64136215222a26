// The stall workload's writer: heavy churn inside and outside the watched tree, with files kept
// and executables among it, so that a consumer that stops reading is buried under changes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace bench {

/// How much the writer does; every count is of files.
struct StallCounts {
    /// Written inside the tree, each starting with "MZ" 0x90.
    int executables = 0;
    /// Plain data written inside the tree and left there.
    int kept = 0;
    /// Created, written, closed and unlinked again inside the tree.
    int churnInside = 0;
    /// The same, in a folder beside the tree on the same filesystem.
    int churnOutside = 0;
    /// Characters added to each churned file's name: longer names fill the changes held for
    /// a stalled consumer with fewer files, shorter ones cost it more memory per byte held.
    int churnNamePadding = 0;

    long long Total() const {
        return static_cast<long long>(executables) + kept + churnInside + churnOutside;
    }
};

/// The folders of the watched tree, relative to its root, parents first.
std::vector<std::string> StallFolders();
/// Full paths of every executable the writer leaves under root.
std::unordered_set<std::string> StallExecutables(const std::string& root,
                                                 const StallCounts& counts);
/// The writer process's side: every file of counts, in an order drawn from seed so that each
/// kind is spread over the whole run. Throws on failure.
void RunStallChurn(const std::string& root, const std::string& outside, const StallCounts& counts,
                   std::uint64_t seed);

} // namespace bench
