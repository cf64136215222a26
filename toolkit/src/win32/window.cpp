#include "toolkit/src/win32/window.h"

#include <atomic>
#include <string>
#include <vector>

namespace toolkit_detail {
namespace {

constexpr const char* windowClassName = "NolvarWindow";
/// Ids of child controls start above those the dialog keys send (IDOK, IDCANCEL, ...).
std::atomic<int> nextControlId{100};

LRESULT CALLBACK HandledWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<WindowHandler*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (handler && *handler) {
        if (const std::optional<LRESULT> result = (*handler)(window, message, wParam, lParam))
            return *result;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &HandledWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = windowClassName;
        return RegisterClassExA(&wc) != 0;
    }();
    (void)registered;
}

BOOL CALLBACK CollectEnabled(HWND window, LPARAM list) {
    auto& windows = *reinterpret_cast<std::vector<HWND>*>(list);
    if (IsWindowVisible(window) && IsWindowEnabled(window))
        windows.push_back(window);
    return TRUE;
}

} // namespace

void WindowDestroyer::operator()(HWND window) const {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

UniqueWindow CreateHandledWindow(DWORD exStyle, const char* caption, DWORD style, int width,
                                 int height, HWND owner, WindowHandler* handler) {
    RegisterWindowClass();
    return UniqueWindow(CreateWindowExA(exStyle, windowClassName, caption, style, CW_USEDEFAULT,
                                        CW_USEDEFAULT, width, height, owner, nullptr,
                                        GetModuleHandleA(nullptr), handler));
}

UniqueWindow CreateChildControl(const char* className, DWORD exStyle, DWORD style, HWND parent) {
    const auto id = static_cast<INT_PTR>(nextControlId.fetch_add(1));
    return UniqueWindow(CreateWindowExA(exStyle, className, "", WS_CHILD | WS_VISIBLE | style, 0, 0,
                                        0, 0, parent, reinterpret_cast<HMENU>(id),
                                        GetModuleHandleA(nullptr), nullptr));
}

void SetControlData(HWND control, void* data) {
    SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* ControlData(HWND control) {
    return reinterpret_cast<void*>(GetWindowLongPtrA(control, GWLP_USERDATA));
}

std::string WindowText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void DispatchThroughDialog(HWND dialog, MSG& msg) {
    if (dialog && IsDialogMessageA(dialog, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

bool RunModalLoop(HWND dialog, const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (got < 0)
            return false;
        DispatchThroughDialog(dialog, msg);
    }
    return true;
}

ThreadWindowsDisabled::ThreadWindowsDisabled(HWND except) {
    EnumThreadWindows(GetCurrentThreadId(), &CollectEnabled, reinterpret_cast<LPARAM>(&disabled_));
    std::erase(disabled_, except);
    for (HWND window : disabled_)
        EnableWindow(window, FALSE);
}

ThreadWindowsDisabled::~ThreadWindowsDisabled() {
    for (HWND window : disabled_) {
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    }
}

} // namespace toolkit_detail
