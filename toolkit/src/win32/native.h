// The Win32 windows behind the toolkit's forms, controls and application.
#pragma once

#include "toolkit/forms.h"
#include "toolkit/src/win32/window.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

/// A control's child window, with what its form passes on from WM_COMMAND.
struct TNativeControl {
    toolkit_detail::UniqueWindow window;
    /// The control it stands for.
    TControl* control = nullptr;
    /// The form it belongs to.
    TNativeForm* form = nullptr;
    /// Called with the notification code of each WM_COMMAND the control sends its form.
    std::function<void(WORD code)> onCommand;
    /// A text box: Ctrl+A selects its whole text.
    bool selectAllKey = false;
    /// A label: as wide as its caption at least.
    bool fitsCaption = false;
    /// The control's handler took the last Enter: the character it makes goes nowhere.
    bool enterTaken = false;
    /// For a list: the pixel width of each line, for its sideways scroll range.
    std::vector<int> lineWidths;
};

/// A form's top-level window.
struct TNativeForm {
    explicit TNativeForm(TForm& owner);

    TForm& form;
    toolkit_detail::WindowHandler handler;
    toolkit_detail::UniqueFont font;
    /// RunLater's calls by id, until they run.
    std::map<UINT_PTR, std::function<void()>> pendingCalls;
    UINT_PTR nextCallId = 1;
    /// The control that gets the focus whenever the window becomes active.
    HWND focus = nullptr;
    bool activated = false;
    // Last: destroyed first, while everything its handler reaches still exists.
    toolkit_detail::UniqueWindow window;
};

struct TNativeApplication {
    toolkit_detail::WindowHandler handler;
    /// The hidden application window: other threads wake the main thread by posting WM_NULL
    /// to it.
    toolkit_detail::UniqueWindow window;
    bool initialized = false;
};

namespace toolkit_detail {

/// A form's window: a single border with the system menu and the minimize and close boxes; no
/// sizing, no maximizing.
constexpr DWORD formStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

/// The window of a form or control.
inline HWND WindowOf(const TForm& form) {
    return form.Native().window.get();
}
inline HWND WindowOf(const TControl& control) {
    return control.Native().window.get();
}

/// A new control of a system control class on owner's window, in owner's font, whose keys
/// pass through ControlProc.
std::unique_ptr<TNativeControl> NewControl(TForm* owner, const char* className, DWORD exStyle,
                                           DWORD style);

/// The window procedure of every control: the control's handler sees Enter and Del first, a
/// text box selects all on Ctrl+A; the rest goes to the system's control.
LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// Widens a label that is narrower than its caption in its font; nothing for other controls.
void FitLabelToCaption(HWND window);

} // namespace toolkit_detail
