// What the last resort needs from the system it runs on.
#pragma once

#include <string>

namespace rtl_detail {

/// Shows text in the system's own task-modal error box; false where the run-time library has
/// none and a toolkit must install one.
bool ShowSystemErrorBox(const std::string& caption, const std::string& text);

} // namespace rtl_detail
