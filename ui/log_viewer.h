// The read-only window that shows the log.
#pragma once

#include "toolkit/text_viewer.h"

#include <cstddef>
#include <memory>
#include <string>

/// How much of the log the viewer holds at first, and adds with each "earlier" press: a log
/// grows without bound, the window must not.
inline constexpr std::size_t LogViewerPartBytes = 256 * 1024;

/// A modal, read-only, scrollable viewer showing the newest part of the log at path, scrolled
/// to its end, with a button that brings in the part before what is shown. Nothing when there
/// is no log yet; raises Exception when it cannot be read.
std::unique_ptr<TTextViewer> CreateLogViewer(const std::string& path);
