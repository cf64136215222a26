// The read-only window that shows the log.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

/// A modal, read-only, scrollable dialog showing text (the log at path), scrolled to its end
/// where the newest entries are.
std::unique_ptr<QDialog> CreateLogViewer(const std::string& path, const std::string& text);
