// The line formats that name an action on a file, shared by the window and the console program.
#pragma once

#include <array>

/// "%s" stands for the file. Indexed by action code - 1: added (1), removed (2), modified (3).
inline constexpr std::array<const char*, 3> ActionFormats{"Create: %s", "Delete: %s", "Change: %s"};
