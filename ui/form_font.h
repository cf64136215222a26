// The main window's font.
#pragma once

#include <QFont>

/// The window font at pixelSize. On an unscaled screen (exact) it is the bundled bitmap-style
/// sans serif face when that can be registered; the face has bitmap sizes only, so wherever
/// the window is scaled a scalable sans serif with the same metrics intent takes its place.
QFont FormFont(int pixelSize, bool exact);

/// The scalable face used on scaled screens and when the bundled face is missing.
inline constexpr const char* ScalableFormFamily = "Liberation Sans";
