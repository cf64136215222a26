// Paths a program has to find again when a folder of the tree is renamed: the hits it listed,
// and the files that were gone when it came to test them (their folder had moved on already).
// Bounded, so a long watch never grows without end.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <vector>

class RememberedPaths {
  public:
    /// Keeps at most limit paths; past it, the one remembered first is forgotten.
    explicit RememberedPaths(std::size_t limit) : limit_(limit) {}

    void Remember(const std::string& path);
    void Forget(const std::string& path);
    /// The remembered paths that begin with prefix (a folder with its delimiter), in order.
    std::vector<std::string> Below(const std::string& prefix) const;
    std::size_t Size() const { return sorted_.size(); }

  private:
    std::size_t limit_;
    std::set<std::string> sorted_;
    std::deque<std::string> order_; // oldest first; may hold paths forgotten since
};
