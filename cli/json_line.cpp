#include "json_line.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

/// Length of the valid UTF-8 sequence at the start of s, or 0 when its first byte does not
/// begin one. Overlong forms, encoded surrogates and values above U+10FFFF are invalid.
std::size_t ValidSequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto inRange = [&](std::size_t i, unsigned lo, unsigned hi) {
        return i < s.size() && byte(i) >= lo && byte(i) <= hi;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return inRange(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte's range excludes overlong forms (E0) and surrogates (ED).
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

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
        const std::size_t length = ValidSequenceLength(bytes);
        if (length == 0) {
            AppendUnicodeEscape(out, 0xDC00u + static_cast<unsigned char>(bytes[0]));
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
    std::tm utc{};
    gmtime_r(&t, &utc);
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
