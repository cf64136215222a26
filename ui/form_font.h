// The main window's font.
#pragma once

#include <QFont>

/// The window font at pixelSize: the bundled bitmap-style sans serif face when it can be
/// registered, else a metric-compatible sans serif.
QFont FormFont(int pixelSize);
