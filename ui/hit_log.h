// The log of suspicious files: one line per entry, appended, never rewritten.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

/// "YYYY-MM-DDTHH:MM:SS " (local time) followed by the action's format with subject in place
/// of "%s"; an action without a format of its own counts as a change.
std::string FormatLogLine(std::time_t when, int action, const std::string& subject);

/// Appends the lines, each ending with a newline, to the log at path, creating it when
/// missing. Either every line is appended or the file is left as it was; raises Exception
/// naming the log and the system's reason.
void AppendToLog(const std::string& path, const std::vector<std::string>& lines);

/// The log's whole text, or nothing when there is no log yet. Raises Exception when it
/// exists but cannot be read.
std::optional<std::string> ReadLog(const std::string& path);
