// Paths a program has to find again when a folder of the tree is renamed: the hits it listed,
// and the files that were gone when it came to test them (their folder had moved on already).
// Bounded, so a long watch never grows without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RememberedPaths {
  public:
    /// Keeps at most limit paths; past it, the one remembered longest ago is forgotten.
    explicit RememberedPaths(std::size_t limit) : limit_(limit) {}

    /// Remembers path, as the newest one even when it was remembered before.
    void Remember(const std::string& path);
    void Forget(const std::string& path);
    /// The remembered paths that begin with prefix (a folder with its delimiter), in order.
    std::vector<std::string> Below(const std::string& prefix) const;
    std::size_t Size() const { return sorted_.size(); }

  private:
    std::size_t limit_;
    std::uint64_t next_ = 0;
    std::map<std::string, std::uint64_t> sorted_; // each path, with when it was last remembered
    // Oldest first; an entry whose number is no longer its path's stands for nothing.
    std::deque<std::pair<std::uint64_t, std::string>> order_;
};
