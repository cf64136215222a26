// The user's folders and local time from the Windows environment and profile.

#include "rtl/user_folders.h"

#include "rtl/sysutils.h"

#include <windows.h>

#include <userenv.h>

#include <cstdlib>

namespace {

/// The variable's value when it is an absolute path ("C:\..." or "\\server\..."), else "".
std::string AbsolutePathVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return {};
    const std::string path = value;
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.rfind("\\\\", 0) == 0;
    return drive || share ? path : std::string();
}

std::string ProfileOfThisUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    char buffer[MAX_PATH];
    DWORD size = sizeof buffer;
    const BOOL found = GetUserProfileDirectoryA(token, buffer, &size);
    CloseHandle(token);
    return found ? std::string(buffer) : std::string();
}

} // namespace

std::string HomeFolder() {
    if (std::string profile = AbsolutePathVariable("USERPROFILE"); !profile.empty())
        return profile;
    if (std::string profile = ProfileOfThisUser(); !profile.empty())
        return profile;
    return "C:\\";
}

std::string UserDataHome() {
    if (std::string local = AbsolutePathVariable("LOCALAPPDATA"); !local.empty())
        return local;
    return IncludeTrailingBackslash(HomeFolder()) + "AppData\\Local";
}

std::tm LocalTime(std::time_t when) {
    // localtime() shares one result between threads; the log is written from workers too.
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

std::tm UtcTime(std::time_t when) {
    std::tm utc{};
    gmtime_s(&utc, &when);
    return utc;
}
