// Which blind folders the caller has been told of, so that each is told once while it stays so.
#pragma once

#include "platform/posix/changes/blind_folder.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace nolvar::win32 {

/// Remembers a bounded number of told folders by their path: past the bound a folder is told
/// again whenever it is met again, which costs a line, never a silence.
/// Used by one thread only: the reader thread of its watch.
class BlindSpotLog {
  public:
    static constexpr std::size_t kMaxRemembered = 65536;

    /// The tree was armed anew and news holds every folder the arming met blind: returns those
    /// not told before. The rest are forgotten, so one that turns blind again is told again.
    std::vector<BlindFolder> Rebuild(BlindFolderNews news);
    /// Folders met blind, or seen again, since: returns the blind ones not told before.
    std::vector<BlindFolder> Add(BlindFolderNews news);

  private:
    std::unordered_set<std::string> told_;
};

} // namespace nolvar::win32
