#include <windows.h>

#include "platform/posix/win32/utf.h"

#include <cstring>
#include <new>
#include <string>

using nolvar::win32::Utf16ToUtf8;

namespace {

// The replacement the caller asked for: one character of the code page, which in UTF-8 may
// take up to four bytes.
std::string_view DefaultCharacter(LPCCH lpDefaultChar) {
    if (!lpDefaultChar)
        return "?";
    return std::string_view(lpDefaultChar, strnlen(lpDefaultChar, 4));
}

} // namespace

// Every ANSI code page of this layer is UTF-8, so CP_ACP and CP_THREAD_ACP behave as CP_UTF8,
// except that an unpaired surrogate becomes the ANSI default character "?" (as a legacy code
// page would give) rather than U+FFFD.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    const bool knownCodePage =
        CodePage == CP_ACP || CodePage == CP_THREAD_ACP || CodePage == CP_UTF8;
    const bool utf8WithDefault = CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar);
    if (!knownCodePage || utf8WithDefault || dwFlags != 0 || !lpWideCharStr || cchWideChar == 0 ||
        cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1 means "up to and including the terminating zero", which is converted too.
    const std::size_t count = cchWideChar == -1
                                  ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                                  : static_cast<std::size_t>(cchWideChar);
    std::string converted;
    bool usedDefault = false;
    try {
        converted = Utf16ToUtf8(std::u16string_view(lpWideCharStr, count),
                                DefaultCharacter(lpDefaultChar), &usedDefault);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (converted.size() > static_cast<std::size_t>(INT32_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    const int needed = static_cast<int>(converted.size());
    if (cbMultiByte == 0)
        return needed;
    if (cbMultiByte < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, converted.data(), converted.size());
    return needed;
}
