#include "platform/posix/win32/utf.h"

#include "base/utf8_sequence.h"

#include <cstdint>
#include <type_traits>

namespace nolvar::win32 {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The end of the run of ASCII units that starts at from.
template <class Char> std::size_t AsciiRunEnd(std::basic_string_view<Char> s, std::size_t from) {
    while (from < s.size() && static_cast<std::make_unsigned_t<Char>>(s[from]) < 0x80)
        ++from;
    return from;
}

// Copies s[from, to) unit by unit into the end of out; every unit is ASCII.
template <class In, class Out>
void AppendAscii(std::basic_string_view<In> s, std::size_t from, std::size_t to,
                 std::basic_string<Out>& out) {
    const std::size_t at = out.size();
    out.resize(at + (to - from));
    for (std::size_t k = from; k < to; ++k)
        out[at + (k - from)] = static_cast<Out>(s[k]);
}

} // namespace

void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Names are nearly all ASCII: a run of it is widened in one step, not unit by unit
        // through the decoder (every reported change passes through here).
        const std::size_t asciiEnd = AsciiRunEnd(utf8, i);
        AppendAscii(utf8, i, asciiEnd, out);
        i = asciiEnd;
        if (i == utf8.size())
            break;
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(utf8.substr(i), cp);
        if (len == 0) {
            out += EscapedByteUnit(b0);
            ++i;
        } else if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
            i += len;
        } else {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            i += len;
        }
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    AppendUtf8AsUtf16(utf8, out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16, std::string_view defaultChar,
                        bool* usedDefault) {
    std::string out;
    out.reserve(utf16.size());
    bool used = false;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        // As above: ASCII runs are narrowed in one step.
        const std::size_t asciiEnd = AsciiRunEnd(utf16, i);
        AppendAscii(utf16, i, asciiEnd, out);
        i = asciiEnd;
        if (i == utf16.size())
            break;
        const char32_t u = utf16[i];
        if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) {
            AppendUtf8(u, out);
        } else if (IsHighSurrogate(u) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00), out);
            ++i;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            out += static_cast<char>(u - kEscapeBase);
        } else {
            out += defaultChar;
            used = true;
        }
    }
    if (usedDefault)
        *usedDefault = used;
    return out;
}

} // namespace nolvar::win32
