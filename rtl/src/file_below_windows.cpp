// The walk below the watched folder on Win32, in the system's long-path form ("\\?\C:\...") so
// that no depth stops it: each folder on the way is opened as itself and refused when it is a
// junction or symbolic link, and held without sharing deletion until the next one is open, so
// none of them can be swapped for a link meanwhile.

#include "rtl/file_below.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD ShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD ShareAll = ShareReadWrite | FILE_SHARE_DELETE;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int units =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

/// folder made absolute and put in the long-path form, without a closing separator.
std::wstring LongForm(const std::string& folder) {
    const std::wstring given = Wide(folder.empty() ? std::string(".") : folder);
    if (given.rfind(L"\\\\?\\", 0) == 0)
        return given;
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(given.c_str(), size, full.data(), nullptr));
    while (full.size() > 3 && IsSeparator(full.back()))
        full.pop_back();
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::error_code LastError() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h) {}
    Handle(Handle&& other) noexcept : value(other.value) { other.value = INVALID_HANDLE_VALUE; }
    Handle& operator=(Handle&& other) noexcept {
        std::swap(value, other.value);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
    explicit operator bool() const { return value != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(value, INVALID_HANDLE_VALUE); }
};

/// Opens path as itself; a reparse point (link or junction) is refused, and so is a folder
/// where a file is wanted or the other way round.
Handle OpenAsItself(const std::wstring& path, bool folder, std::error_code& error) {
    const DWORD access = folder ? FILE_READ_ATTRIBUTES : GENERIC_READ;
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT |
                        (folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL);
    Handle handle(CreateFileW(path.c_str(), access, folder ? ShareReadWrite : ShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr));
    if (!handle) {
        error = LastError();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.value, &info)) {
        error = LastError();
        return {};
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return {};
    }
    if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) {
        error = std::make_error_code(folder ? std::errc::not_a_directory
                                            : std::errc::permission_denied);
        return {};
    }
    return handle;
}

} // namespace

TFileHandle FileOpenBelow(const std::string& folder, const std::string& relative,
                          std::error_code& error) {
    std::wstring reached = LongForm(folder);
    std::vector<std::wstring> names;
    const std::wstring rest = Wide(relative);
    std::size_t start = 0;
    for (std::size_t at = 0; at <= rest.size(); ++at) {
        if (at == rest.size() || IsSeparator(rest[at])) {
            std::wstring name = rest.substr(start, at - start);
            if (!name.empty() && name != L".")
                names.push_back(std::move(name));
            start = at + 1;
        }
    }
    if (names.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    Handle held;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        reached += L'\\';
        reached += names[i];
        // The folder above stays open until this one is: neither can be swapped meanwhile.
        Handle next = OpenAsItself(reached, true, error);
        if (!next)
            return {};
        held = std::move(next);
    }
    Handle file = OpenAsItself(reached + L'\\' + names.back(), false, error);
    if (!file)
        return {};
    error = {};
    return TFileHandle(reinterpret_cast<TFileHandle::Native>(file.Release()));
}
