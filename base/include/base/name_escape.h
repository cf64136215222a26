// Writing a file name so that it can neither split a line of output nor disguise what follows:
// the one escaping shared by the log, the window's list, the log viewer and the console
// program's plain output, so that a name reads the same wherever it is shown.
#pragma once

#include "base/utf8_sequence.h"

#include <string>
#include <string_view>

namespace nolvar {

/// Whether the code point must not reach a line as itself: the C0 controls and DEL, which
/// break lines or start terminal sequences; the C1 controls (U+0080-U+009F), which some
/// terminals obey too; the line and paragraph separators U+2028 and U+2029, which text views
/// break lines at; and the bidirectional controls U+202A-U+202E and U+2066-U+2069, which turn
/// what follows them around on screen.
constexpr bool IsDisguisingCodePoint(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

namespace name_escape_detail {

inline void AppendHexByte(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0xf];
}

/// Escapes text; keepLines leaves newlines and backslashes as they are (for text made of lines
/// escaped already, such as the log).
inline std::string Escape(std::string_view text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t cp = 0;
        std::size_t length = DecodeUtf8(text, cp);
        if (length == 0) {
            // Not UTF-8: the byte stays as it is, as it names the file.
            out += text[0];
            text.remove_prefix(1);
            continue;
        }
        if (cp == '\\' && !keepLines)
            out += "\\\\";
        else if (cp == '\n' && keepLines)
            out += '\n';
        else if (IsDisguisingCodePoint(cp))
            for (std::size_t k = 0; k < length; ++k)
                AppendHexByte(out, static_cast<unsigned char>(text[k]));
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

} // namespace name_escape_detail

/// name with a backslash written as "\\" and each byte of a code point that IsDisguisingCodePoint
/// as "\xNN" (two lowercase hex digits: a newline is "\x0a", U+2028 is "\xe2\x80\xa8"); every
/// other byte, not valid UTF-8 included, stays as it is. One name is then always one line, and
/// the escapes read back exactly.
inline std::string EscapeName(std::string_view name) {
    return name_escape_detail::Escape(name, false);
}

/// Text of lines whose names were escaped already (a log): the same escapes, except that
/// newlines end lines and backslashes are left alone, for showing an older or foreign file's
/// text without letting any line disguise itself.
inline std::string EscapeLines(std::string_view text) {
    return name_escape_detail::Escape(text, true);
}

} // namespace nolvar
