#include "ui/data_folders.h"

#include "rtl/file_routines.h"
#include "rtl/sysutils.h"
#include "rtl/user_folders.h"

std::string ExpandHome(const std::string& folder) {
    if (folder == "~")
        return HomeFolder();
    if (folder.rfind("~/", 0) == 0)
        return IncludeTrailingBackslash(HomeFolder()) + folder.substr(2);
    return folder;
}

std::string DataFolder() {
    return IncludeTrailingBackslash(UserDataHome()) + "Nolvar" + PathDelim;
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
    (void)ForceDirectories(UserDataHome());
    (void)CreatePrivateDir(DataFolder());
    (void)CreatePrivateDir(QuarantineFolder());
}
