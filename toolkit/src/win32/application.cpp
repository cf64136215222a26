#include "toolkit/forms.h"

#include "toolkit/layout_scale.h"
#include "rtl/classes.h"
#include "toolkit/dialogs.h"
#include "toolkit/src/win32/native.h"

#include <atomic>

using toolkit_detail::DispatchThroughDialog;
using toolkit_detail::WindowOf;

namespace {

// The window other threads post WM_NULL to. Read by any thread at any time; the window is
// destroyed only after the wake-up has been disconnected.
std::atomic<HWND> wakeTarget{nullptr};
// One posted message is enough however many threads queue calls before it is delivered.
std::atomic<bool> wakePending{false};

void WakeMainThread() {
    if (wakePending.exchange(true))
        return;
    if (HWND target = wakeTarget.load())
        PostMessageA(target, WM_NULL, 0, 0);
}

/// The application window carries the program's taskbar entry, captioned with the title; the
/// main window it owns has none of its own. Minimizing sends the entry to the taskbar and
/// hides the main window; restoring brings both back.
constexpr DWORD applicationStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HWND MainWindow() {
    const TForm* main = Application.MainForm();
    return main ? WindowOf(*main) : nullptr;
}

/// The main window follows the taskbar entry, however the entry was minimized or restored.
void FollowTaskbarEntry(WPARAM sizeKind) {
    HWND main = MainWindow();
    if (!main)
        return;
    if (sizeKind == SIZE_MINIMIZED) {
        ShowWindow(main, SW_HIDE);
    } else if (sizeKind == SIZE_RESTORED && !IsWindowVisible(main)) {
        ShowWindow(main, SW_SHOW);
        SetForegroundWindow(main);
    }
}

std::optional<LRESULT> HandleApplicationMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_NULL:
        // Delivered by every loop, the modal boxes' own included.
        wakePending.store(false);
        try {
            CheckSynchronize();
        } catch (...) {
            // A handed-over call's error goes back to its own thread; nothing may leave here
            // into the message loop.
        }
        return 0;
    case WM_SIZE:
        FollowTaskbarEntry(wParam);
        return std::nullopt;
    case WM_SETFOCUS:
        // Chosen from the taskbar while shown: the main window takes the keyboard.
        if (HWND main = MainWindow(); main && IsWindowVisible(main))
            SetForegroundWindow(main);
        return 0;
    case WM_CLOSE:
        // Closed from the taskbar: as the main window's close box.
        if (HWND main = MainWindow())
            PostMessageA(main, WM_CLOSE, 0, 0);
        return 0;
    default:
        return std::nullopt;
    }
}

} // namespace

TApplication::TApplication() : native_(std::make_unique<TNativeApplication>()) {}

TApplication::~TApplication() {
    if (native_->initialized)
        Shutdown();
}

void TApplication::Initialize() {
    if (native_->initialized)
        return;
    native_->handler = &HandleApplicationMessage;
    // Of no size: it is seen only as the taskbar entry. Other threads post their wake-ups to it.
    native_->window = toolkit_detail::CreateHandledWindow(0, title_.c_str(), applicationStyle, 0, 0,
                                                          nullptr, &native_->handler);
    if (!native_->window)
        throw Exception("Cannot create the application window: " + SysErrorMessage(GetLastError()));
    native_->initialized = true;
    wakePending.store(false);
    wakeTarget.store(native_->window.get());
    SetWakeMainThread(&WakeMainThread);
    // Calls queued before the wake-up existed would otherwise wait for the next one.
    WakeMainThread();
}

void TApplication::TitleChanged() {
    if (native_->window)
        SetWindowTextA(native_->window.get(), title_.c_str());
}

void TApplication::ShowMainForm() {
    TForm* form = MainForm();
    if (!form)
        return;
    HWND main = WindowOf(*form);
    // Owned by the application window, the main window leaves the taskbar entry to it.
    SetWindowLongPtrA(main, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(native_->window.get()));
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    GetWindowRect(main, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(main, nullptr, CentredStart(work.left, work.right - work.left, width),
                 CentredStart(work.top, work.bottom - work.top, height), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    // The taskbar entry first: a window manager gives the focus to the window shown last.
    ShowWindow(native_->window.get(), SW_SHOWNOACTIVATE);
    ShowWindow(main, SW_SHOWNORMAL);
    SetForegroundWindow(main);
}

void TApplication::Run() {
    ShowMainForm();
    TForm* main = MainForm();
    HWND dialog = main ? WindowOf(*main) : nullptr;
    MSG msg;
    // Tab, Shift+Tab and the arrow keys move between the main window's controls.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchThroughDialog(dialog, msg);
    Shutdown();
}

void TApplication::Shutdown() {
    // From here no watcher's call may reach a window: close the hand-over before any goes.
    CloseSynchronize();
    for (const OwnedForm& owned : forms_)
        ShowWindow(WindowOf(*owned.form), SW_HIDE);
    DestroyForms();
    SetWakeMainThread(nullptr);
    wakeTarget.store(nullptr);
    native_->window.reset();
    native_->initialized = false;
}

void TApplication::Minimize() {
    HWND entry = native_->window.get();
    if (!entry || IsIconic(entry))
        return;
    ShowWindow(entry, SW_MINIMIZE);
    FollowTaskbarEntry(SIZE_MINIMIZED);
}

void TApplication::Restore() {
    HWND entry = native_->window.get();
    if (!entry || !IsIconic(entry))
        return;
    ShowWindow(entry, SW_RESTORE);
    FollowTaskbarEntry(SIZE_RESTORED);
}

void TApplication::Terminate() {
    // Posted, so the loop ends only after the current handler has returned.
    PostQuitMessage(0);
}

void TApplication::ShowException(const std::string& message) {
    MessageBoxA(nullptr, ErrorBoxText(message).c_str(), title_.c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}
