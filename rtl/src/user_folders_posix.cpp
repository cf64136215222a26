// The user's folders and local time from the POSIX account database and time zone.

#include "rtl/user_folders.h"

#include "rtl/sysutils.h"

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

std::string UserDataHome() {
    // A relative value is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    return IncludeTrailingBackslash(HomeFolder()) + ".local/share";
}

std::tm LocalTime(std::time_t when) {
    // localtime() shares one result between threads; the log is written from workers too.
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

std::tm UtcTime(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    return utc;
}
