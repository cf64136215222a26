#include "check/remembered_paths.h"

void RememberedPaths::Remember(const std::string& path) {
    if (!sorted_.insert(path).second)
        return;
    order_.push_back(path);
    while (sorted_.size() > limit_ && !order_.empty()) {
        sorted_.erase(order_.front());
        order_.pop_front();
    }
    // Forgotten paths leave their place in order_ behind; they are swept out once they are
    // as many as the paths still remembered.
    if (order_.size() > 2 * sorted_.size() + 64)
        std::erase_if(order_, [this](const std::string& p) { return !sorted_.count(p); });
}

void RememberedPaths::Forget(const std::string& path) {
    sorted_.erase(path);
}

std::vector<std::string> RememberedPaths::Below(const std::string& prefix) const {
    std::vector<std::string> below;
    for (auto it = sorted_.lower_bound(prefix); it != sorted_.end() && it->starts_with(prefix);
         ++it)
        below.push_back(*it);
    return below;
}
