// Reaching a file below a watched folder the way the header test must: the folder itself as the
// user named it, every name below it without following a link, at any depth.
#pragma once

#include "rtl/file_routines.h"

#include <string>
#include <system_error>

/// Opens the regular file at relative below folder for reading. folder is followed as given
/// (links in it are the user's choice of what to watch); each name of relative is opened in
/// the one before it, never through a symbolic link, so neither a link in the tree nor a path
/// longer than the system's limit leads anywhere else. Anything but a regular file is refused
/// before it is opened, so no FIFO or device is ever touched. Keeps the file's access time
/// where the system allows.
TFileHandle FileOpenBelow(const std::string& folder, const std::string& relative,
                          std::error_code& error);
