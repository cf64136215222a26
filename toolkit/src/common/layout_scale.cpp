#include "toolkit/layout_scale.h"

#include <cmath>

namespace {

constexpr int designPixelsPerInch = 96;
constexpr int designTextHeight = 13;
/// The smallest scale a window is fitted down to: below it, text would no longer be legible.
constexpr int smallestPixelsPerInch = designPixelsPerInch / 2;

/// a * b / c, rounded to the nearest integer.
int MulDiv(int a, int b, int c) {
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

} // namespace

int CentredStart(int areaStart, int areaLength, int length) {
    return areaStart + (length < areaLength ? (areaLength - length) / 2 : 0);
}

LayoutScale::LayoutScale(int pixelsPerInch)
    : pixelsPerInch_(pixelsPerInch > 0 ? pixelsPerInch : designPixelsPerInch),
      textHeight_(MulDiv(designTextHeight, pixelsPerInch_, designPixelsPerInch)) {}

LayoutScale LayoutScale::Fitting(int pixelsPerInch, int designWidth, int designHeight,
                                 const WorkArea& area) {
    LayoutScale scale(pixelsPerInch);
    if (area.width <= 0 || area.height <= 0)
        return scale;
    const auto fits = [&](const LayoutScale& s) {
        return s(designWidth) + area.frameWidth <= area.width &&
               s(designHeight) + area.frameHeight <= area.height;
    };
    // A window larger than the screen loses its title bar's buttons and the ends of its lines.
    while (!fits(scale) && scale.pixelsPerInch_ > smallestPixelsPerInch)
        scale = LayoutScale(scale.pixelsPerInch_ - 1);
    return scale;
}

LayoutScale LayoutScale::ForScreen(int designWidth, int designHeight) {
    return Fitting(ScreenPixelsPerInch(), designWidth, designHeight, ScreenWorkArea());
}

int LayoutScale::FontPixels(int designPixels) const {
    return MulDiv(designPixels, pixelsPerInch_, designPixelsPerInch);
}

int LayoutScale::operator()(int designLength) const {
    return MulDiv(designLength, textHeight_, designTextHeight);
}
