// The user's folders and local time from the POSIX account database and time zone.

#include "rtl/user_folders.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::tm LocalTime(std::time_t when) {
    // localtime() shares one result between threads; the log is written from workers too.
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}
