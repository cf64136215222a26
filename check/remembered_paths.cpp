#include "check/remembered_paths.h"

void RememberedPaths::Remember(const std::string& path) {
    const std::uint64_t number = next_++;
    sorted_[path] = number;
    order_.emplace_back(number, path);
    while (sorted_.size() > limit_ && !order_.empty()) {
        const auto& [oldest, oldestPath] = order_.front();
        // Only the entry of a path's latest remembering forgets it.
        if (const auto it = sorted_.find(oldestPath); it != sorted_.end() && it->second == oldest)
            sorted_.erase(it);
        order_.pop_front();
    }
    // Entries that stand for nothing any more are swept out once they are as many as the paths
    // still remembered.
    if (order_.size() > 2 * sorted_.size() + 64)
        std::erase_if(order_, [this](const auto& entry) {
            const auto it = sorted_.find(entry.second);
            return it == sorted_.end() || it->second != entry.first;
        });
}

void RememberedPaths::Forget(const std::string& path) {
    sorted_.erase(path);
}

std::vector<std::string> RememberedPaths::Below(const std::string& prefix) const {
    std::vector<std::string> below;
    for (auto it = sorted_.lower_bound(prefix);
         it != sorted_.end() && it->first.starts_with(prefix); ++it)
        below.push_back(it->first);
    return below;
}
