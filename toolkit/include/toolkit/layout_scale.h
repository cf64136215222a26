// Adapting a layout designed at 96 pixels per inch to the screen's density and size.
#pragma once

/// The primary screen's logical density in pixels per inch (96 when there is no screen).
int ScreenPixelsPerInch();
/// Whether one logical pixel is one device pixel on the primary screen (true without one).
bool ScreenIsUnscaled();

/// Where windows may go on a screen, in the units of a form's sizes: its work area (the screen
/// less the panels and taskbars that stay in view) and what a window's frame adds to its
/// client area.
struct WorkArea {
    int left = 0, top = 0, width = 0, height = 0;
    int frameWidth = 0, frameHeight = 0;
};
/// The primary screen's work area; all zero when there is no screen.
WorkArea ScreenWorkArea();

/// Where a window of length (its frame included) starts along an area's side to be centred in
/// it; at the area's start when it is longer, so that its title bar stays in reach.
int CentredStart(int areaStart, int areaLength, int length);

/// Scales a layout designed at 96 pixels per inch whose font is 13 pixels high: the font by
/// the ratio of the densities, positions and sizes by the ratio of the new text height to 13.
class LayoutScale {
  public:
    explicit LayoutScale(int pixelsPerInch);

    /// The scale for pixelsPerInch, made smaller where needed (though never below half the
    /// design's) so that a window designed with a client area of designWidth x designHeight
    /// fits area with its frame. An empty area leaves the scale as it is.
    static LayoutScale Fitting(int pixelsPerInch, int designWidth, int designHeight,
                               const WorkArea& area);
    /// The scale for the primary screen: its density, fitted to its work area.
    static LayoutScale ForScreen(int designWidth, int designHeight);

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
