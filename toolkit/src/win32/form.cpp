#include "toolkit/forms.h"

#include "toolkit/src/win32/native.h"

#include <utility>

using toolkit_detail::formStyle;
using toolkit_detail::WindowOf;

namespace {

/// Posted for RunLater's calls that wait for no time; wParam is the call's id.
constexpr UINT runLaterMessage = WM_APP + 1;

void RunPendingCall(TNativeForm& native, UINT_PTR id) {
    const auto found = native.pendingCalls.find(id);
    if (found == native.pendingCalls.end())
        return;
    const std::function<void()> call = std::move(found->second);
    native.pendingCalls.erase(found);
    CallHandler(call);
}

std::optional<LRESULT> HandleFormMessage(TNativeForm& native, HWND window, UINT message,
                                         WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Only what the controls send; the dialog keys' IDOK and IDCANCEL carry no control.
        if (lParam != 0) {
            auto* control = static_cast<TNativeControl*>(
                toolkit_detail::ControlData(reinterpret_cast<HWND>(lParam)));
            if (control && control->onCommand)
                control->onCommand(HIWORD(wParam));
        }
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Where the focus was goes back there when the window comes back.
            if (HWND focused = GetFocus(); focused && IsChild(window, focused))
                native.focus = focused;
            return 0;
        }
        if (native.focus)
            SetFocus(native.focus);
        if (!native.activated) {
            native.activated = true;
            // After the activation has been processed, as the handler may open a box.
            native.form.RunLater([&native] {
                if (native.form.OnActivate)
                    native.form.OnActivate(&native.form);
            });
        }
        return 0;
    case WM_SYSCOMMAND:
        // The main window's minimize box minimizes the application, whose taskbar entry it is.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && Application.MainForm() == &native.form) {
            Application.Minimize();
            return 0;
        }
        return std::nullopt;
    case WM_CLOSE:
        ShowWindow(window, SW_HIDE);
        if (Application.MainForm() == &native.form)
            Application.Terminate();
        return 0;
    case WM_TIMER:
        KillTimer(window, wParam);
        RunPendingCall(native, wParam);
        return 0;
    case runLaterMessage:
        RunPendingCall(native, wParam);
        return 0;
    default:
        return std::nullopt;
    }
}

BOOL CALLBACK SetChildFont(HWND child, LPARAM font) {
    SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    toolkit_detail::FitLabelToCaption(child);
    return TRUE;
}

} // namespace

TNativeForm::TNativeForm(TForm& owner)
    : form(owner), handler([this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
          return HandleFormMessage(*this, w, m, wp, lp);
      }),
      window(toolkit_detail::CreateHandledWindow(0, "", formStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                                 nullptr, &handler)) {}

TForm::TForm() : native_(std::make_unique<TNativeForm>(*this)) {}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) {
    SetWindowTextA(WindowOf(*this), caption.c_str());
}

void TForm::SetName(const std::string&) {
    // Windows have no names of their own; the form's is its class's business.
}

void TForm::SetFixedClientSize(int Width, int Height) {
    RECT frame{0, 0, Width, Height};
    AdjustWindowRectEx(&frame, formStyle, FALSE, 0);
    SetWindowPos(WindowOf(*this), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetDesignFont(int pixelSize, bool) {
    // The face the layout was designed with, at the design's 8 pt on this screen.
    native_->font.reset(CreateFontA(-pixelSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif"));
    EnumChildWindows(WindowOf(*this), &SetChildFont, reinterpret_cast<LPARAM>(native_->font.get()));
}

void TForm::SetTabOrder(std::initializer_list<TControl*> order) {
    // Tab walks the controls that are tab stops in their z-order.
    HWND previous = HWND_TOP;
    for (const TControl* control : order) {
        SetWindowPos(WindowOf(*control), previous, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = WindowOf(*control);
    }
}

void TForm::RunLater(std::function<void()> call, int delayMilliseconds) {
    // Pending calls live in the form: a call still waiting when the form goes is dropped with it.
    const UINT_PTR id = native_->nextCallId++;
    native_->pendingCalls.emplace(id, std::move(call));
    if (delayMilliseconds <= 0)
        PostMessageA(WindowOf(*this), runLaterMessage, id, 0);
    else
        SetTimer(WindowOf(*this), id, static_cast<UINT>(delayMilliseconds), nullptr);
}

TControl::TControl(std::unique_ptr<TNativeControl> native) : native_(std::move(native)) {
    native_->control = this;
}

TControl::~TControl() = default;

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
    SetWindowPos(WindowOf(*this), nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
    toolkit_detail::FitLabelToCaption(WindowOf(*this));
}

void TControl::SetName(const std::string& name) {
    name_ = name;
}

void TControl::SetFocus() {
    // Given now when the form is active, else when it next becomes active.
    if (native_->form)
        native_->form->focus = WindowOf(*this);
    ::SetFocus(WindowOf(*this));
}

void TControl::SetHint(const std::string&) {
    // No tooltips: the system's tooltip control lives in the common controls library, which
    // the program does not load.
}

namespace toolkit_detail {

std::unique_ptr<TNativeControl> NewControl(TForm* owner, const char* className, DWORD exStyle,
                                           DWORD style) {
    auto native = std::make_unique<TNativeControl>();
    native->window =
        CreateChildControl(className, exStyle, style, owner ? WindowOf(*owner) : nullptr);
    SetControlData(native->window.get(), native.get());
    SetWindowLongPtrA(native->window.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc));
    native->form = owner ? &owner->Native() : nullptr;
    if (owner && owner->Native().font)
        SendMessageA(native->window.get(), WM_SETFONT,
                     reinterpret_cast<WPARAM>(owner->Native().font.get()), FALSE);
    return native;
}

} // namespace toolkit_detail
