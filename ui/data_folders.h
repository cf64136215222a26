// Where the program keeps its files: the data folder, its quarantine subfolder and the log.
#pragma once

#include <string>

/// folder with a leading "~" or "~/" standing for the home folder; anything else unchanged
/// ("~name" is a file name, not someone else's home).
std::string ExpandHome(const std::string& folder);

/// "Nolvar/" under the user's base data folder (UserDataHome: $XDG_DATA_HOME or
/// ~/.local/share on POSIX, %LOCALAPPDATA% on Windows).
std::string DataFolder();
/// The quarantine folder inside the data folder.
std::string QuarantineFolder();
/// The log file inside the data folder.
std::string LogFilePath();

/// Creates the data folder and its quarantine folder when missing, readable by the user
/// alone (0700); an existing folder is left as it is and a failure is silent. Nothing is made
/// inside a data folder that is not the user's own (see CheckDataFolders).
void CreateDataFolders();

/// Raises Exception when the data folder, the quarantine folder or the log exists but is not
/// the user's own: a symbolic link, not a folder (or file), someone else's, or writable by the
/// group or others. The message names it and what is wrong; nothing is then quarantined or
/// logged, since another user could lead the program's writes elsewhere.
void CheckDataFolders();
