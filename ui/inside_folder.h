// Whether a path lies inside a folder, also when one of them is reached through a link.
#pragma once

#include <string>

/// True when path names an entry inside folder or below it (path may be gone). Compared as
/// written first, then with the links in folder and in path's parent folder resolved, so
/// that a watch typed through a linked folder still recognises the program's own files.
bool IsInsideFolder(const std::string& path, const std::string& folder);
