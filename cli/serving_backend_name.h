// Which of the system's change services serves a watched folder, for the line that tells an
// administrator once the folder is armed.
#pragma once

#include <string>

/// The service's name ("inotify", "fanotify"), or empty where the system has only one.
std::string ServingBackendName(const std::string& folder);
