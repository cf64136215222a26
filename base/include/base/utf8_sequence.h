// Recognising one UTF-8 sequence, and the stand-in for a byte that begins none: shared by the
// conversions of the Win32 layer and the console program's JSON lines, so both read a name
// the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nolvar {

/// The length of the valid UTF-8 sequence at the front of s, with its code point in cp; 0 when
/// s is empty or its first byte begins no valid sequence. Overlong forms, surrogates and values
/// past U+10FFFF are invalid, which keeps the escape below exact: a byte is either part of
/// exactly one valid sequence or escaped on its own.
inline std::size_t DecodeUtf8(std::string_view s, char32_t& cp) {
    if (s.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

/// Appends the UTF-8 bytes of the code point cp (at most U+10FFFF) to out.
inline void AppendUtf8(char32_t cp, std::string& out) {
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

/// The UTF-16 unit that stands for a byte beginning no valid sequence: the lone low surrogate
/// U+DC80..U+DCFF, which valid text never holds, so the byte can be given back exactly.
constexpr char16_t EscapedByteUnit(unsigned char byte) {
    return static_cast<char16_t>(0xDC00u + byte);
}

} // namespace nolvar
