// What the last resort needs from the system it runs on.
#pragma once

#include <string>

namespace rtl_detail {

/// Shows text in the system's own task-modal error box; does nothing where the run-time library
/// has none and a toolkit installs one.
void ShowSystemErrorBox(const std::string& caption, const std::string& text);

} // namespace rtl_detail
