#include "toolkit/background_wait.h"

#include "toolkit/forms.h"
#include "toolkit/src/win32/window.h"

#include <windows.h>

#include <string>

using toolkit_detail::DispatchThroughDialog;
using toolkit_detail::UniqueWindow;

namespace {

constexpr DWORD pollMilliseconds = 15;

/// Waits for a message or the next poll, then handles what is queued, but for user input
/// unless takeInput: that stays queued until the wait is over. Returns false on WM_QUIT, which
/// is put back for the main loop.
bool TurnOnce(HWND dialog, bool takeInput) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, pollMilliseconds, QS_ALLINPUT);
    const UINT filter = takeInput ? 0 : PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | filter)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        DispatchThroughDialog(dialog, msg);
    }
    return true;
}

/// A small window with the text, how far the work has come and Cancel.
struct ProgressBox {
    explicit ProgressBox(const TProgressView& view) : view_(view) {
        handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
            return Handle(message, wParam, lParam);
        };
        window_ = toolkit_detail::CreateHandledWindow(
            WS_EX_DLGMODALFRAME, Application.Title().c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
            420, 140, nullptr, &handler_);
        text_ =
            toolkit_detail::CreateChildControl("STATIC", 0, SS_LEFT | SS_NOPREFIX, window_.get());
        percent_ = toolkit_detail::CreateChildControl("STATIC", 0, SS_LEFT, window_.get());
        cancel_ = toolkit_detail::CreateChildControl("BUTTON", 0, WS_TABSTOP | BS_PUSHBUTTON,
                                                     window_.get());
        const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
        for (HWND child : {text_.get(), percent_.get(), cancel_.get()})
            SendMessageA(child, WM_SETFONT, font, FALSE);
        SetWindowTextA(text_.get(), view_.text.c_str());
        SetWindowTextA(cancel_.get(), "Cancel");
        MoveWindow(text_.get(), 10, 10, 390, 32, FALSE);
        MoveWindow(percent_.get(), 10, 48, 200, 16, FALSE);
        MoveWindow(cancel_.get(), 325, 70, 75, 24, FALSE);
        Update();
        // Centred on the screen, as the message boxes are.
        RECT frame{};
        GetWindowRect(window_.get(), &frame);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        SetWindowPos(window_.get(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }

    std::optional<LRESULT> Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        const bool cancelPressed =
            message == WM_CLOSE ||
            (message == WM_COMMAND &&
             (LOWORD(wParam) == IDCANCEL || reinterpret_cast<HWND>(lParam) == cancel_.get()));
        if (!cancelPressed)
            return std::nullopt;
        if (!cancelled_) {
            cancelled_ = true;
            if (view_.onCancel)
                view_.onCancel();
            SetWindowTextA(text_.get(), view_.cancellingText.c_str());
            EnableWindow(cancel_.get(), FALSE);
        }
        return 0;
    }

    void Update() {
        if (cancelled_)
            return;
        const int permille = view_.permille ? view_.permille() : 0;
        if (permille == shown_)
            return;
        shown_ = permille;
        SetWindowTextA(percent_.get(), (std::to_string(permille / 10) + " %").c_str());
    }

    HWND Window() const { return window_.get(); }

  private:
    const TProgressView& view_;
    toolkit_detail::WindowHandler handler_;
    bool cancelled_ = false;
    int shown_ = -1;
    // Last: destroyed first, while everything the handler reaches still exists.
    UniqueWindow window_;
    UniqueWindow text_;
    UniqueWindow percent_;
    UniqueWindow cancel_;
};

} // namespace

void WaitWithProgress(const std::function<bool()>& done, const std::function<bool()>& showProgress,
                      const TProgressView& view) {
    // A short wait ends in a moment: the loop turns for other threads and the repaints, and
    // no click can start a second handler meanwhile.
    bool running = true;
    while (running && !done() && !showProgress())
        running = TurnOnce(nullptr, false);
    if (done())
        return;

    ProgressBox box(view);
    const toolkit_detail::ThreadWindowsDisabled others(box.Window());
    ShowWindow(box.Window(), SW_SHOWNORMAL);
    SetForegroundWindow(box.Window());
    // The work must end before the wait does, even when the loop is ended meanwhile.
    while (!done()) {
        if (running)
            running = TurnOnce(box.Window(), true);
        else
            Sleep(pollMilliseconds);
        box.Update();
    }
    ShowWindow(box.Window(), SW_HIDE);
}
