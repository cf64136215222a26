#include "data_folders.h"

#include "sysutils.h"

#include <filesystem>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

/// The user's base folder for data files.
std::string DataHome() {
    // A relative value is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    return IncludeTrailingBackslash(HomeFolder()) + ".local/share";
}

} // namespace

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
    // A fresh account may not have its base data folder yet; below it each call makes one level.
    std::error_code ignored;
    std::filesystem::create_directories(DataHome(), ignored);
    CreateDir(DataFolder());
    CreateDir(QuarantineFolder());
}
