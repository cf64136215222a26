// Windows converts with the ANSI code page of the thread's locale. The tests put the thread in
// English (United States), code page 1252: Western letters keep their one byte, the euro sign
// has its own, a letter with a similar one is given that (flags 0 allow the best fit), and
// everything else becomes the code page's default character '?', one for each UTF-16 unit.

#include "tests/watcher/walk_name_cases.h"

#include <windows.h>

std::vector<NameCase> CodePageNameCases() {
    return {
        NameCase{"NonAsciiAtTheEdgesStays", u"\u00e9t\u00e9 ", "\xe9t\xe9 "},
        NameCase{"Latin", u"Gr\u00fc\u00dfe.exe",
                 "Gr\xfc\xdf"
                 "e.exe"},
        NameCase{"Euro", u"\u20ac.exe", "\x80.exe"},
        NameCase{"BestFitLetter", u"\u0101b.exe", "ab.exe"},
        NameCase{"Cjk", u"\u6587\u4ef6.exe", "??.exe"},
        NameCase{"UnpairedHighSurrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
        NameCase{"UnpairedLowSurrogate", std::u16string(1, char16_t(0xDC00)) + u"z", "?z"},
    };
}

void UseTestCodePage() {
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT));
}
