#include "toolkit/layout_scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// The frame is the window manager's and known only once a window is shown; these are a
// guess (borders of 4 pixels and a title bar of 28, as a plain window manager draws them),
// the room a layout leaves for it.
constexpr int guessedFrameWidth = 8;
constexpr int guessedFrameHeight = 32;

} // namespace

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

bool ScreenIsUnscaled() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return !screen || screen->devicePixelRatio() == 1.0;
}

WorkArea ScreenWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    return {area.left(),   area.top(),        area.width(),
            area.height(), guessedFrameWidth, guessedFrameHeight};
}
