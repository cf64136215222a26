// Whether a path's last character is the path delimiter, in the encoding of the system's names.
#pragma once

#include <string>

/// True when S's last character, not merely its last byte, is PathDelim.
bool EndsWithPathDelim(const std::string& S);
