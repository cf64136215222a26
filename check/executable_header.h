// The executable-header test shared by the window and the console program.
#pragma once

#include "rtl/file_routines.h"

#include <string>
#include <system_error>

/// True when the file at path can be opened for reading and its first three bytes are
/// 'M', 'Z' and then 0x90 or 'P'. Opens with the run-time's FileMode 0, reads once, closes
/// before comparing; never raises, never blocks on a FIFO or device, never creates a file.
bool HasExecutableHeader(const std::string& path);
/// The test the watchers make on a file they were told of: relative below folder, reached
/// without following any symbolic link below folder and at any depth (FileOpenBelow). A link
/// in the tree is never tested, whatever it leads to.
bool HasExecutableHeaderBelow(const std::string& folder, const std::string& relative);
/// The same; error tells why a file that is no hit could not be read (empty when it was read).
bool HasExecutableHeaderBelow(const std::string& folder, const std::string& relative,
                              std::error_code& error);
/// The same test on a file already open for reading, its first three bytes read in place: the
/// answer is about the file held, whatever its name leads to meanwhile.
bool HasExecutableHeader(const TFileHandle& file);
