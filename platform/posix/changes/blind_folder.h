// A folder of the tree the watch does not see into (it cannot be read, or it is on another
// filesystem): whatever is written below it goes unseen.
#pragma once

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace nolvar::win32 {

/// A folder below the watched one that could not be opened, watched or listed, and why.
struct BlindFolder {
    std::string relativePath;
    int error = 0; ///< the errno of the failed call; EXDEV: on another filesystem
    bool operator==(const BlindFolder&) const = default;
};

/// Why a folder on another filesystem (a mount, a subvolume) is not watched: a watch stays on
/// the filesystem of its folder. The layer's own code, told as the system's are.
constexpr DWORD ERROR_OTHER_FILESYSTEM_INSIDE = 0x20000000 | 0x4E03;
/// The code a request completes with for a folder blind for err.
DWORD BlindReasonCode(int err);
/// The text of the layer's own code above, as the system's message table gives its own (a
/// sentence ending with ".\r\n"), or "" for any other code.
std::string BlindFolderText(DWORD code);

/// The folders met blind, and those seen again, since a source was last asked.
struct BlindFolderNews {
    std::vector<BlindFolder> blind;
    bool more = false;                  ///< more were met than could be named
    std::vector<std::string> seenAgain; ///< relative paths of folders watched once more
};

/// Whether a failure to open or list a folder leaves it unseen. A folder that is gone, was
/// replaced by something that is no folder, or is a symbolic link (never entered) is not blind:
/// there is nothing of the tree to see there.
inline bool LeavesFolderBlind(int err) {
    return err != 0 && err != ENOENT && err != ENOTDIR && err != ELOOP;
}

/// Collects the news of blind folders between two takes, naming a bounded number of them: a
/// tree of a million folders nobody may read costs no more than a flag past the bound.
class BlindFolderNotes {
  public:
    static constexpr std::size_t kMaxNamed = 4096;

    void Blind(std::string relativePath, int error);
    void SeenAgain(std::string relativePath);
    BlindFolderNews Take();

  private:
    BlindFolderNews news_;
};

} // namespace nolvar::win32
