#include "utf.h"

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

// Length of the valid UTF-8 sequence at the front of s and its code point; 0 when invalid.
// Overlong forms, surrogates and values past U+10FFFF are invalid, which keeps the escape
// exact: a byte is either part of exactly one valid sequence or escaped on its own.
std::size_t DecodeOne(std::string_view s, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void AppendCodePointAsUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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
        const std::size_t len = DecodeOne(utf8.substr(i), cp);
        if (len == 0) {
            out += static_cast<char16_t>(kEscapeBase + b0);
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
            AppendCodePointAsUtf8(u, out);
        } else if (IsHighSurrogate(u) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            AppendCodePointAsUtf8(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00), out);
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
