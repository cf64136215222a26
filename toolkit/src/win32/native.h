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
    /// The form it belongs to.
    TNativeForm* form = nullptr;
    /// Called with the notification code of each WM_COMMAND the control sends its form.
    std::function<void(WORD code)> onCommand;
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

/// The window of a form or control.
inline HWND WindowOf(const TForm& form) {
    return form.Native().window.get();
}
inline HWND WindowOf(const TControl& control) {
    return control.Native().window.get();
}

/// A new control of a system control class on owner's window, in owner's font.
std::unique_ptr<TNativeControl> NewControl(TForm* owner, const char* className, DWORD exStyle,
                                           DWORD style);

} // namespace toolkit_detail
