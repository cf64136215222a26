// The current user's folders and local time, as the system keeps them.
#pragma once

#include <ctime>
#include <string>

/// The user's home folder. POSIX: $HOME when set, else the account's, else the root folder.
/// Windows: %USERPROFILE% when set, else the profile folder the system names, else "C:\\".
std::string HomeFolder();
/// The user's base folder for the programs' data files. POSIX: $XDG_DATA_HOME when it is an
/// absolute path, else ~/.local/share. Windows: %LOCALAPPDATA% when it is an absolute path,
/// else AppData\Local in the home folder.
std::string UserDataHome();
/// when in the user's local time zone.
std::tm LocalTime(std::time_t when);
/// when in Coordinated Universal Time.
std::tm UtcTime(std::time_t when);
