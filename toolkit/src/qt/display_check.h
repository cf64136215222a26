// Opening the Qt application without letting Qt abort the process when there is no display.
#pragma once

#include <QApplication>

#include <memory>

namespace toolkit_detail {

/// Creates the Qt application. Raises Exception when the environment names no display at all;
/// when a named display cannot be opened, reports it on stderr and ends the process with
/// exit code 1 (Qt offers no way to recover from that failure).
std::unique_ptr<QApplication> OpenQtApplication();

} // namespace toolkit_detail
