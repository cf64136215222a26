#include "platform/posix/changes/blind_folder.h"

#include <utility>

namespace nolvar::win32 {

void BlindFolderNotes::Blind(std::string relativePath, int error) {
    if (news_.blind.size() < kMaxNamed)
        news_.blind.push_back({std::move(relativePath), error});
    else
        news_.more = true;
}

void BlindFolderNotes::SeenAgain(std::string relativePath) {
    if (news_.seenAgain.size() < kMaxNamed)
        news_.seenAgain.push_back(std::move(relativePath));
}

BlindFolderNews BlindFolderNotes::Take() {
    return std::exchange(news_, {});
}

} // namespace nolvar::win32
