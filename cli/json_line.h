// One hit as a line of JSON.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

/// bytes as a quoted JSON string. Valid UTF-8 is kept as it is, except that '"', '\\', control
/// characters, the line and paragraph separators and the bidirectional controls are escaped. Every
/// byte that is not part of valid UTF-8 becomes "\udcXX", XX its value: such code points never
/// occur in valid UTF-8, so any path, whatever its bytes, comes back exactly by mapping
/// U+DC80..U+DCFF back to the bytes 0x80..0xFF.
std::string JsonString(std::string_view bytes);

/// The time in UTC as ISO 8601 with milliseconds: "2024-05-01T12:34:56.789Z".
std::string IsoTime(std::chrono::system_clock::time_point time);

/// Whether bytes are valid UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

/// bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

/// {"time":"...","action":"...","path":"..."} without a newline; when the path is not valid
/// UTF-8, "path_base64" follows with its exact bytes.
std::string JsonHitLine(std::chrono::system_clock::time_point time, std::string_view action,
                        std::string_view path);
