// Adapting a layout designed at 96 pixels per inch to the screen's density.
#pragma once

/// The primary screen's logical density in pixels per inch (96 when there is no screen).
int ScreenPixelsPerInch();
/// Whether one logical pixel is one device pixel on the primary screen (true without one).
bool ScreenIsUnscaled();

/// Scales a layout designed at 96 pixels per inch whose font is 13 pixels high: the font by
/// the ratio of the densities, positions and sizes by the ratio of the new text height to 13.
class LayoutScale {
  public:
    explicit LayoutScale(int pixelsPerInch);

    /// A font's pixel height on this screen.
    int FontPixels(int designPixels) const;
    /// A position or size on this screen.
    int operator()(int designLength) const;
    /// Whether this screen's density is the design's own, so nothing changes size.
    bool IsIdentity() const { return pixelsPerInch_ == 96; }

  private:
    int pixelsPerInch_;
    int textHeight_;
};
