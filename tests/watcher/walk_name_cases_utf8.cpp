// The POSIX layer's ANSI code page is UTF-8 whatever the locale: every character survives, and
// only a lone surrogate, which UTF-8 cannot carry, becomes the default character.

#include "tests/watcher/walk_name_cases.h"

std::vector<NameCase> CodePageNameCases() {
    return {
        NameCase{"NonAsciiAtTheEdgesStays", u"\u00e9t\u00e9 ", "\xc3\xa9t\xc3\xa9 "},
        NameCase{"Latin", u"Gr\u00fc\u00dfe.exe",
                 "Gr\xc3\xbc\xc3\x9f"
                 "e.exe"},
        NameCase{"Cjk", u"\u6587\u4ef6.exe", "\xe6\x96\x87\xe4\xbb\xb6.exe"},
        NameCase{"SurrogatePair", u"\U0001F600.exe", "\xf0\x9f\x98\x80.exe"},
        NameCase{"UnpairedHighSurrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
        NameCase{"UnpairedLowSurrogate", std::u16string(1, char16_t(0xDC00)) + u"z", "?z"},
    };
}

void UseTestCodePage() {}
