#include "toolkit/layout_scale.h"

#include "toolkit/src/win32/native.h"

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

WorkArea ScreenWorkArea() {
    RECT work{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
        return {};
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, toolkit_detail::formStyle, FALSE, 0);
    return {work.left,
            work.top,
            work.right - work.left,
            work.bottom - work.top,
            frame.right - frame.left,
            frame.bottom - frame.top};
}
