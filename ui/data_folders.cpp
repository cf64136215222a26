#include "ui/data_folders.h"

#include "rtl/file_routines.h"
#include "rtl/sysutils.h"
#include "rtl/user_folders.h"

namespace {

/// The data folder's path ends with a delimiter, which would make a link count as its target.
std::string WithoutTrailingDelimiter(const std::string& path) {
    return path.size() > 1 && path.back() == PathDelim ? path.substr(0, path.size() - 1) : path;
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
    // Never made through a data folder that is not ours: it would land where another user
    // chose.
    TFileStatus data;
    if (!FileStatusOf(WithoutTrailingDelimiter(DataFolder()), data) &&
        WhyNotOurs(data, true).empty())
        (void)CreatePrivateDir(QuarantineFolder());
}

void CheckDataFolders() {
    const struct {
        std::string path;
        bool folder;
    } ours[] = {{DataFolder(), true}, {QuarantineFolder(), true}, {LogFilePath(), false}};
    for (const auto& [path, folder] : ours) {
        TFileStatus status;
        if (const std::error_code error = FileStatusOf(WithoutTrailingDelimiter(path), status)) {
            if (error == std::errc::no_such_file_or_directory)
                continue;
            throw Exception("Cannot examine \"" + path + "\": " + error.message());
        }
        if (const std::string wrong = WhyNotOurs(status, folder); !wrong.empty())
            throw Exception("Nothing is quarantined or logged: \"" + path + "\" " + wrong +
                            ". Remove it or make it a " + (folder ? "folder" : "file") +
                            " of your own that only you may write to.");
    }
}
