// The current user's folders and local time, as the system keeps them.
#pragma once

#include <ctime>
#include <string>

/// The user's home folder: $HOME when set, else the account's, else the root folder.
std::string HomeFolder();
/// when in the user's local time zone.
std::tm LocalTime(std::time_t when);
