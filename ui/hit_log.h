// The log of suspicious files: one line per entry, appended, never rewritten.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

/// text escaped as nolvar::EscapeName does (\x0a, \x7f, \xe2\x80\xa8 for U+2028, \\), so that
/// a file name can never start a line of its own in the log nor turn the line around.
std::string EscapeForLog(const std::string& text);

/// "YYYY-MM-DDTHH:MM:SS " (local time) followed by the action's format with the escaped subject
/// in place of "%s"; an action without a format of its own counts as a change.
std::string FormatLogLine(std::time_t when, int action, const std::string& subject);

/// Appends the lines, each ending with a newline, to the log at path, creating it when
/// missing (readable by the user alone). Either every line is appended or the file is left as it
/// was; raises Exception naming the log and the system's reason.
void AppendToLog(const std::string& path, const std::vector<std::string>& lines);

/// A stretch of the log: bytes [begin, end) of the file.
struct LogPart {
    std::string text;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

/// At most maxBytes of the log ending at end (or at the file's end when it is shorter),
/// starting at a line start unless one line is longer than maxBytes; nothing when there is no
/// log yet. Raises Exception when it exists but cannot be read.
std::optional<LogPart> ReadLogPart(const std::string& path, std::uint64_t end,
                                   std::size_t maxBytes);

/// The log's whole text, or nothing when there is no log yet. Raises Exception when it
/// exists but cannot be read.
std::optional<std::string> ReadLog(const std::string& path);
