// The form's font on Qt.
#pragma once

#include <QFont>

namespace toolkit_detail {

/// The window font at pixelSize. On an unscaled screen (exact) it is the bundled bitmap-style
/// sans serif face when that can be registered; the face has bitmap sizes only, so wherever
/// the window is scaled a scalable sans serif with the same metrics intent takes its place.
QFont FormFont(int pixelSize, bool exact);

} // namespace toolkit_detail
