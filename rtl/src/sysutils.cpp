// String and system routines of the run-time library.

#include "rtl/sysutils.h"

namespace {

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

// Out of line and never inlined: its return address lies in its caller.
const void* PlaceOfCall() {
    return __builtin_return_address(0);
}

std::string WithFullStop(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

std::string IncludeTrailingBackslash(const std::string& S) {
    if (!S.empty() && LastPathDelim(S) == S.size() - 1)
        return S;
    return S + PathDelim;
}

std::string SysErrorMessage(DWORD code) {
    char buffer[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length < sizeof buffer ? length : sizeof buffer);
    while (!text.empty() && (IsBlankOrControl(text.back()) || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string Trim(const std::string& S) {
    std::size_t first = 0;
    std::size_t last = S.size();
    while (first < last && IsBlankOrControl(S[first]))
        ++first;
    while (last > first && IsBlankOrControl(S[last - 1]))
        --last;
    return S.substr(first, last - first);
}

bool CreateDir(const std::string& dir) {
    return CreateDirectoryA(dir.c_str(), nullptr) != FALSE;
}
