// The console program says which backend of the change layer serves each folder; which one it
// is depends on the right the tests run with, so most tests leave those lines aside.
#pragma once

#include "tests/cli/child_process.h"

#include <string>
#include <vector>

/// Whether line names the backend of a folder ("nolvar-watch: F: watched with inotify").
inline bool isBackendLine(const std::string& line) {
    return line.rfind("nolvar-watch: ", 0) == 0 &&
           (line.ends_with(": watched with inotify") || line.ends_with(": watched with fanotify"));
}

/// The complete lines of text, less those that name a backend.
inline std::vector<std::string> linesBesideBackends(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string& line : testing_support::completeLines(text))
        if (!isBackendLine(line))
            lines.push_back(std::move(line));
    return lines;
}
