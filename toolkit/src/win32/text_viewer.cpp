#include "toolkit/text_viewer.h"

#include "toolkit/forms.h"
#include "toolkit/src/win32/window.h"

#include <windows.h>

#include <algorithm>

using toolkit_detail::UniqueWindow;

namespace {

constexpr int viewerWidth = 640;
constexpr int viewerHeight = 400;
constexpr int margin = 8;
constexpr int buttonHeight = 24;
constexpr int closeWidth = 75;
constexpr int earlierWidth = 150;

/// The edit control breaks lines at "\r\n" only.
std::string WithCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

int LineCount(HWND edit) {
    return static_cast<int>(SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
}

} // namespace

struct TNativeTextViewer {
    TNativeTextViewer(const std::string& caption, const std::string& text) {
        handler = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
            return Handle(message, wParam, lParam);
        };
        window = toolkit_detail::CreateHandledWindow(0, caption.c_str(), WS_OVERLAPPEDWINDOW,
                                                     viewerWidth, viewerHeight, nullptr, &handler);
        view =
            toolkit_detail::CreateChildControl("EDIT", WS_EX_CLIENTEDGE,
                                               WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                                   ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                                               window.get());
        close = toolkit_detail::CreateChildControl("BUTTON", 0, WS_TABSTOP | BS_PUSHBUTTON,
                                                   window.get());
        SetWindowTextA(close.get(), "Close");
        SendMessageA(view.get(), WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
        for (HWND button : {close.get()})
            SendMessageA(button, WM_SETFONT,
                         reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        // A log grows without bound; the control's own limit of 32 K characters must not cut it.
        SendMessageA(view.get(), EM_SETLIMITTEXT, 0, 0);
        SetWindowTextA(view.get(), WithCarriageReturns(text).c_str());
        Layout();
    }

    std::optional<LRESULT> Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_SIZE:
            Layout();
            return 0;
        case WM_COMMAND:
            // Enter and Esc come as IDOK and IDCANCEL: both close, as the Close button does.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL ||
                reinterpret_cast<HWND>(lParam) == close.get()) {
                closed = true;
            } else if (earlier && reinterpret_cast<HWND>(lParam) == earlier.get() &&
                       HIWORD(wParam) == BN_CLICKED) {
                CallHandler([this] { ShowEarlier(); });
            }
            return 0;
        case WM_CLOSE:
            closed = true;
            return 0;
        default:
            return std::nullopt;
        }
    }

    void Layout() {
        RECT client{};
        GetClientRect(window.get(), &client);
        const int buttonTop = client.bottom - margin - buttonHeight;
        MoveWindow(view.get(), margin, margin, client.right - 2 * margin,
                   std::max(0, buttonTop - 2 * margin), TRUE);
        MoveWindow(close.get(), client.right - margin - closeWidth, buttonTop, closeWidth,
                   buttonHeight, TRUE);
        if (earlier)
            MoveWindow(earlier.get(), margin, buttonTop, earlierWidth, buttonHeight, TRUE);
    }

    /// Puts the fetched text in front of the shown text, keeping the view where it was.
    void ShowEarlier() {
        const TEarlierText part = fetch();
        EnableWindow(earlier.get(), part.more ? TRUE : FALSE);
        if (part.text.empty())
            return;
        const int firstVisible =
            static_cast<int>(SendMessageA(view.get(), EM_GETFIRSTVISIBLELINE, 0, 0));
        const int linesBefore = LineCount(view.get());
        SendMessageA(view.get(), EM_SETSEL, 0, 0);
        SendMessageA(view.get(), EM_REPLACESEL, FALSE,
                     reinterpret_cast<LPARAM>(WithCarriageReturns(part.text).c_str()));
        const int added = LineCount(view.get()) - linesBefore;
        const int nowFirst =
            static_cast<int>(SendMessageA(view.get(), EM_GETFIRSTVISIBLELINE, 0, 0));
        SendMessageA(view.get(), EM_LINESCROLL, 0, firstVisible + added - nowFirst);
    }

    toolkit_detail::WindowHandler handler;
    std::function<TEarlierText()> fetch;
    bool closed = false;
    // Last: destroyed first, while everything the handler reaches still exists.
    UniqueWindow window;
    UniqueWindow view;
    UniqueWindow close;
    UniqueWindow earlier;
};

TTextViewer::TTextViewer(const std::string& caption, const std::string& text)
    : native_(std::make_unique<TNativeTextViewer>(caption, text)) {}

TTextViewer::~TTextViewer() = default;

void TTextViewer::SetEarlierButton(const std::string& caption, bool more, const std::string&,
                                   std::function<TEarlierText()> fetch) {
    TNativeTextViewer& viewer = *native_;
    viewer.fetch = std::move(fetch);
    viewer.earlier = toolkit_detail::CreateChildControl("BUTTON", 0, WS_TABSTOP | BS_PUSHBUTTON,
                                                        viewer.window.get());
    SetWindowTextA(viewer.earlier.get(), caption.c_str());
    SendMessageA(viewer.earlier.get(), WM_SETFONT,
                 reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    EnableWindow(viewer.earlier.get(), more ? TRUE : FALSE);
    viewer.Layout();
}

void TTextViewer::ShowModal() {
    TNativeTextViewer& viewer = *native_;
    HWND window = viewer.window.get();
    const toolkit_detail::ThreadWindowsDisabled others(window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    // Scrolled to the end: the newest entries are what the user came for.
    const auto length = static_cast<WPARAM>(GetWindowTextLengthA(viewer.view.get()));
    SendMessageA(viewer.view.get(), EM_SETSEL, length, static_cast<LPARAM>(length));
    SendMessageA(viewer.view.get(), EM_SCROLLCARET, 0, 0);
    SetFocus(viewer.view.get());
    viewer.closed = false;
    toolkit_detail::RunModalLoop(window, [&viewer] { return viewer.closed; });
    ShowWindow(window, SW_HIDE);
}
