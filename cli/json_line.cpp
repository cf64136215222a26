#include "cli/json_line.h"

#include "base/name_escape.h"
#include "base/utf8_sequence.h"
#include "rtl/user_folders.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

void AppendUnicodeEscape(std::string& out, unsigned codeUnit) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", codeUnit);
    out += text;
}

void AppendAscii(std::string& out, char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        if (static_cast<unsigned char>(c) < 0x20)
            AppendUnicodeEscape(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
}

} // namespace

std::string JsonString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    while (!bytes.empty()) {
        char32_t ignored = 0;
        const std::size_t length = nolvar::DecodeUtf8(bytes, ignored);
        if (length == 0) {
            // The same stand-in the Win32 layer gives such a byte in UTF-16.
            AppendUnicodeEscape(out, nolvar::EscapedByteUnit(static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
        } else if (length == 1) {
            AppendAscii(out, bytes[0]);
            bytes.remove_prefix(1);
        } else {
            // Line separators and bidi controls read back the same from an escape, and a
            // reader that prints the string cannot be made to show a line turned around.
            char32_t cp = 0;
            nolvar::DecodeUtf8(bytes, cp);
            if (nolvar::IsDisguisingCodePoint(cp))
                AppendUnicodeEscape(out, static_cast<unsigned>(cp));
            else
                out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    out += '"';
    return out;
}

std::string IsoTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    const std::tm utc = UtcTime(t);
    // Room for any int in every field keeps the compiler's truncation check quiet.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        char32_t ignored = 0;
        const std::size_t length = nolvar::DecodeUtf8(bytes, ignored);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]))
                              << 16;
        if (left > 1)
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        out += digits[(group >> 18) & 0x3f];
        out += digits[(group >> 12) & 0x3f];
        out += left > 1 ? digits[(group >> 6) & 0x3f] : '=';
        out += left > 2 ? digits[group & 0x3f] : '=';
    }
    return out;
}

std::string JsonHitLine(std::chrono::system_clock::time_point time, std::string_view action,
                        std::string_view path) {
    std::string line = "{\"time\":\"" + IsoTime(time) + "\",\"action\":" + JsonString(action) +
                       ",\"path\":" + JsonString(path);
    // Readers differ on a lone surrogate: some give the byte back, others a replacement
    // character. Every reader keeps base64, so a name that is not UTF-8 also comes exactly.
    if (!IsValidUtf8(path))
        line += ",\"path_base64\":\"" + Base64(path) + "\"";
    return line + "}";
}
