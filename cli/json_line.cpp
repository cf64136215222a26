#include "cli/json_line.h"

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

std::string JsonHitLine(std::chrono::system_clock::time_point time, std::string_view action,
                        std::string_view path) {
    return "{\"time\":\"" + IsoTime(time) + "\",\"action\":" + JsonString(action) +
           ",\"path\":" + JsonString(path) + "}";
}
