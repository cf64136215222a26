#include "toolkit/layout_scale.h"

#include <windows.h>

int ScreenPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 96;
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixelsPerInch > 0 ? pixelsPerInch : 96;
}

bool ScreenIsUnscaled() {
    // The program declares no awareness of the density: the system draws it at its own scale.
    return true;
}
