#include "toolkit/layout_scale.h"

#include <cmath>

namespace {

constexpr int designPixelsPerInch = 96;
constexpr int designTextHeight = 13;

/// a * b / c, rounded to the nearest integer.
int MulDiv(int a, int b, int c) {
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

} // namespace

LayoutScale::LayoutScale(int pixelsPerInch)
    : pixelsPerInch_(pixelsPerInch > 0 ? pixelsPerInch : designPixelsPerInch),
      textHeight_(MulDiv(designTextHeight, pixelsPerInch_, designPixelsPerInch)) {}

int LayoutScale::FontPixels(int designPixels) const {
    return MulDiv(designPixels, pixelsPerInch_, designPixelsPerInch);
}

int LayoutScale::operator()(int designLength) const {
    return MulDiv(designLength, textHeight_, designTextHeight);
}
