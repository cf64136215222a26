// Where the program keeps its files: the data folder, its quarantine subfolder and the log.
#pragma once

#include <string>

/// "Nolvar/" under $XDG_DATA_HOME (when set to an absolute path), else ~/.local/share.
std::string DataFolder();
/// The quarantine folder inside the data folder.
std::string QuarantineFolder();
/// The log file inside the data folder.
std::string LogFilePath();

/// Creates the data folder and its quarantine folder when missing; an existing folder is left
/// as it is and a failure is silent.
void CreateDataFolders();
