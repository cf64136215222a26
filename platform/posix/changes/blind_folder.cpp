#include "platform/posix/changes/blind_folder.h"

#include "platform/posix/win32/win_error.h"

#include <utility>

namespace nolvar::win32 {

DWORD BlindReasonCode(int err) {
    return err == EXDEV ? ERROR_OTHER_FILESYSTEM_INSIDE : ErrorFromErrno(err);
}

std::string BlindFolderText(DWORD code) {
    if (code != ERROR_OTHER_FILESYSTEM_INSIDE)
        return {};
    return "It is on another filesystem (a mount or a subvolume), and a watch stays on the "
           "filesystem of its folder.\r\n";
}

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
