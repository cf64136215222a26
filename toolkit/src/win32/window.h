// Windows whose messages go to a C++ handler, and the handles that destroy what they hold.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace toolkit_detail {

/// Handles a window's message; nothing lets the default processing have it.
using WindowHandler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

struct WindowDestroyer {
    void operator()(HWND window) const;
};
/// A window destroyed with its owner; its handler is disconnected first, so that nothing it
/// refers to is reached while the window goes.
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

/// A top-level window of the toolkit's own class whose messages go to handler first; handler
/// must outlive the window.
UniqueWindow CreateHandledWindow(DWORD exStyle, const char* caption, DWORD style, int width,
                                 int height, HWND owner, WindowHandler* handler);

/// A child window of a system control class ("BUTTON", "EDIT", ...). Its id is unique in the
/// process and never IDOK or IDCANCEL, which the dialog keys send.
UniqueWindow CreateChildControl(const char* className, DWORD exStyle, DWORD style, HWND parent);

/// What the caller keeps with a child control, found again through its window.
void SetControlData(HWND control, void* data);
void* ControlData(HWND control);

/// A window's text in the system's code page.
std::string WindowText(HWND window);

/// Hands msg to its window, through the keyboard navigation of dialog (Tab, Enter, Esc)
/// when one is given.
void DispatchThroughDialog(HWND dialog, MSG& msg);

/// Runs the thread's messages until done() holds or the loop is ended, passing the keyboard
/// through dialog navigation (Tab, Enter, Esc) of dialog when given. A WM_QUIT met on the way
/// is put back for the outer loop. Returns false when it met one.
bool RunModalLoop(HWND dialog, const std::function<bool()>& done);

/// Disables every other visible top-level window of the thread while alive, as a modal window does.
class ThreadWindowsDisabled {
  public:
    explicit ThreadWindowsDisabled(HWND except);
    ~ThreadWindowsDisabled();
    ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
    ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;

  private:
    std::vector<HWND> disabled_;
};

} // namespace toolkit_detail
