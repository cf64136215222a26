#include "toolkit/src/win32/native.h"

#include <optional>

namespace toolkit_detail {
namespace {

/// What the system's own control does; the class keeps it, whatever the window's state.
LRESULT SystemControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto proc = reinterpret_cast<WNDPROC>(GetClassLongPtrA(window, GCLP_WNDPROC));
    return CallWindowProcA(proc, window, message, wParam, lParam);
}

bool ControlHeld() {
    return GetKeyState(VK_CONTROL) < 0;
}

std::optional<TKey> HandlerKey(WPARAM virtualKey) {
    // A key with Ctrl is another command, as on the other systems.
    if (ControlHeld() || GetKeyState(VK_MENU) < 0)
        return std::nullopt;
    if (virtualKey == VK_RETURN)
        return TKey::Enter;
    if (virtualKey == VK_DELETE)
        return TKey::Delete;
    return std::nullopt;
}

/// Whether the control takes the key itself; a key it takes never reaches the system's control.
bool TakeKey(TNativeControl& native, HWND window, WPARAM virtualKey) {
    if (native.selectAllKey && virtualKey == 'A' && ControlHeld() && GetKeyState(VK_MENU) >= 0) {
        SendMessageA(window, EM_SETSEL, 0, -1);
        return true;
    }
    const std::optional<TKey> key = HandlerKey(virtualKey);
    if (!key || !native.control || !native.control->KeyDown(*key))
        return false;
    native.enterTaken = *key == TKey::Enter;
    return true;
}

} // namespace

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* native = static_cast<TNativeControl*>(ControlData(window));
    if (!native)
        return SystemControl(window, message, wParam, lParam);
    switch (message) {
    case WM_GETDLGCODE: {
        // The dialog navigation takes Enter for the default button unless the control asks
        // for it; it asks when its handler may want it.
        const LRESULT code = SystemControl(window, message, wParam, lParam);
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && native->control &&
            native->control->OnKeyDown)
            return code | DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (TakeKey(*native, window, wParam))
            return 0;
        break;
    case WM_CHAR:
        // The characters of keys taken: Ctrl+A's and Enter's would make the text box beep.
        if (wParam == 1 && native->selectAllKey)
            return 0;
        if (wParam == '\r' && native->enterTaken) {
            native->enterTaken = false;
            return 0;
        }
        break;
    default:
        break;
    }
    return SystemControl(window, message, wParam, lParam);
}

void FitLabelToCaption(HWND window) {
    const auto* native = static_cast<const TNativeControl*>(ControlData(window));
    if (!native || !native->fitsCaption)
        return;
    const std::string caption = WindowText(window);
    HDC dc = GetDC(window);
    const auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32A(dc, caption.data(), static_cast<int>(caption.size()), &size);
    if (previous)
        SelectObject(dc, previous);
    ReleaseDC(window, dc);
    RECT bounds{};
    GetClientRect(window, &bounds);
    if (size.cx <= bounds.right)
        return;
    // A label wraps what does not fit onto a line below its height: "System disk" read
    // "System".
    SetWindowPos(window, nullptr, 0, 0, size.cx, bounds.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace toolkit_detail
