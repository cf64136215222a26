// Names for the walk's conversion tests: a UTF-16 name and the 8-bit text it must become.
#pragma once

#include <string>
#include <vector>

struct NameCase {
    const char* label;
    std::u16string name;
    std::string expected;
};

/// Names beyond ASCII with what the code page of the platform's tests makes of them.
std::vector<NameCase> CodePageNameCases();

/// Puts the calling thread in the locale whose code page CodePageNameCases expects.
void UseTestCodePage();
