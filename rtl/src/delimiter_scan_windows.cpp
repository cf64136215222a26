#include "rtl/sysutils.h"

#include <windows.h>

namespace {

// The code page the watcher's names are converted to (CP_THREAD_ACP); a locale without one of
// its own uses the system's.
UINT ThreadAnsiCodePage() {
    DWORD codePage = 0;
    if (GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPSTR>(&codePage), sizeof codePage) == 0 ||
        codePage == 0)
        return GetACP();
    return codePage;
}

} // namespace

std::size_t LastPathDelim(const std::string& S) {
    // In a double-byte code page the second byte of a character may be the delimiter's byte
    // (0x5C, as in Shift-JIS), so the string is read character by character from its start.
    const UINT codePage = ThreadAnsiCodePage();
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < S.size(); ++i) {
        if (i + 1 < S.size() && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(S[i])))
            ++i;
        else if (S[i] == PathDelim)
            last = i;
    }
    return last;
}
