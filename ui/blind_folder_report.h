// The window's warning about folders of the watched tree that the watch does not see into.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// Gathers the folders a watch does not see into (they cannot be read, or another filesystem
/// is mounted there), told one at a time, into one warning that says how many there are and
/// names the first few with the reason for each: a tree with thousands of them gives one box,
/// not thousands.
class BlindFolderReport {
  public:
    static constexpr std::size_t kNamed = 5;

    /// A folder below directory that is not watched, and why; an empty fileName stands for
    /// more than could be named.
    void Add(const std::string& directory, const std::string& fileName, const std::string& message);
    bool Empty() const { return count_ == 0 && !more_; }
    /// The warning for every folder added since the last call, which it forgets.
    std::string TakeText();

  private:
    std::string directory_;
    std::string firstMessage_;
    std::size_t count_ = 0;
    bool more_ = false;
    std::vector<std::string> lines_; // path: reason, for the first few
};
