// Running a piece of a test as an ordinary user would: the tests run as root here, and root
// may change any file's mode and remove any entry, which hides the failures users meet.
#pragma once

#include <functional>
#include <string>

/// What the child reported.
struct ChildResult {
    bool exitedNormally = false;
    std::string output; ///< what body returned
};

/// Forks, drops every capability in the child (its user stays the same, so files of another
/// user and that user's folders act as they do for anyone else), runs body there and hands
/// its text back. The parent keeps its capabilities.
ChildResult RunWithoutCapabilities(const std::function<std::string()>& body);
