#include "ui/data_folders.h"

#include "rtl/file_routines.h"
#include "rtl/sysutils.h"
#include "rtl/user_folders.h"

#include <cstdlib>

namespace {

/// The user's base folder for data files.
std::string DataHome() {
    // A relative value is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    return IncludeTrailingBackslash(HomeFolder()) + ".local/share";
}

} // namespace

std::string ExpandHome(const std::string& folder) {
    if (folder == "~")
        return HomeFolder();
    if (folder.rfind("~/", 0) == 0)
        return IncludeTrailingBackslash(HomeFolder()) + folder.substr(2);
    return folder;
}

std::string DataFolder() {
    return IncludeTrailingBackslash(DataHome()) + "Nolvar" + PathDelim;
}

std::string QuarantineFolder() {
    return DataFolder() + "qarant";
}

std::string LogFilePath() {
    return DataFolder() + "log.txt";
}

void CreateDataFolders() {
    // A fresh account may not have its base data folder yet; it is the user's general data
    // folder and keeps the usual mode. Below it each call makes one level.
    // The folders below name the user's files and hold copies of them: private.
    (void)ForceDirectories(DataHome());
    (void)CreatePrivateDir(DataFolder());
    (void)CreatePrivateDir(QuarantineFolder());
}
