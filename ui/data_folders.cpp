#include "data_folders.h"

#include "sysutils.h"

#include <filesystem>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The user's base folder for data files.
std::string DataHome() {
    // A relative value is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    return IncludeTrailingBackslash(HomeFolder()) + ".local/share";
}

/// One private folder level: the folders name the user's files and hold copies of them.
void CreatePrivateDir(const std::string& dir) {
    (void)::mkdir(dir.c_str(), 0700);
}

} // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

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
    std::error_code ignored;
    std::filesystem::create_directories(DataHome(), ignored);
    CreatePrivateDir(DataFolder());
    CreatePrivateDir(QuarantineFolder());
}
