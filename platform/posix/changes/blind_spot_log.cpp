#include "platform/posix/changes/blind_spot_log.h"

#include <utility>

namespace nolvar::win32 {

std::vector<BlindFolder> BlindSpotLog::Rebuild(BlindFolderNews news) {
    std::unordered_set<std::string> before = std::exchange(told_, {});
    std::vector<BlindFolder> untold;
    for (BlindFolder& folder : news.blind) {
        const bool known = before.erase(folder.relativePath) > 0;
        if (told_.size() < kMaxRemembered)
            told_.insert(folder.relativePath);
        if (!known)
            untold.push_back(std::move(folder));
    }
    return untold;
}

std::vector<BlindFolder> BlindSpotLog::Add(BlindFolderNews news) {
    for (const std::string& path : news.seenAgain)
        told_.erase(path);
    std::vector<BlindFolder> untold;
    for (BlindFolder& folder : news.blind) {
        if (told_.count(folder.relativePath))
            continue;
        if (told_.size() < kMaxRemembered)
            told_.insert(folder.relativePath);
        untold.push_back(std::move(folder));
    }
    return untold;
}

} // namespace nolvar::win32
