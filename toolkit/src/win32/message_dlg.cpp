#include "toolkit/dialogs.h"

#include "toolkit/forms.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

bool Has(std::initializer_list<TMsgDlgBtn> buttons, TMsgDlgBtn button) {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

/// The system's button set that holds the buttons asked for, and the order it shows them in.
struct ButtonSet {
    UINT flags;
    std::array<TMsgDlgBtn, 3> order;
    std::size_t count;
};

ButtonSet SetFor(std::initializer_list<TMsgDlgBtn> buttons) {
    using enum TMsgDlgBtn;
    if (Has(buttons, mbYes) || Has(buttons, mbNo)) {
        if (Has(buttons, mbCancel))
            return {MB_YESNOCANCEL, {mbYes, mbNo, mbCancel}, 3};
        return {MB_YESNO, {mbYes, mbNo}, 2};
    }
    if (Has(buttons, mbCancel))
        return {MB_OKCANCEL, {mbOK, mbCancel}, 2};
    return {MB_OK, {mbOK}, 1};
}

/// The first button asked for is the default.
UINT DefaultFlag(const ButtonSet& set, std::initializer_list<TMsgDlgBtn> buttons) {
    if (buttons.size() == 0)
        return MB_DEFBUTTON1;
    const auto end = set.order.begin() + static_cast<std::ptrdiff_t>(set.count);
    const auto at = std::find(set.order.begin(), end, *buttons.begin());
    constexpr UINT defaults[] = {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3};
    const auto index = static_cast<std::size_t>(at - set.order.begin());
    return index < set.count ? defaults[index] : MB_DEFBUTTON1;
}

struct KindLook {
    UINT icon;
    const char* caption; // nullptr: the application's title
};

KindLook LookOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return {MB_ICONWARNING, "Warning"};
    case TMsgDlgType::mtError:
        return {MB_ICONERROR, "Error"};
    case TMsgDlgType::mtInformation:
        return {MB_ICONINFORMATION, "Information"};
    case TMsgDlgType::mtConfirmation:
        return {MB_ICONQUESTION, "Confirm"};
    case TMsgDlgType::mtCustom:
        break;
    }
    return {0, nullptr};
}

TModalResult ToResult(int chosen) {
    switch (chosen) {
    case IDOK:
        return TModalResult::mrOk;
    case IDCANCEL:
        return TModalResult::mrCancel;
    case IDYES:
        return TModalResult::mrYes;
    case IDNO:
        return TModalResult::mrNo;
    default:
        return TModalResult::mrNone;
    }
}

} // namespace

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType,
                        std::initializer_list<TMsgDlgBtn> Buttons, int /*HelpCtx*/) {
    const KindLook look = LookOf(DlgType);
    const ButtonSet set = SetFor(Buttons);
    const std::string caption = look.caption ? look.caption : Application.Title();
    // Without an owner, so the box is centred on the screen rather than on a possibly
    // minimized main window; task-modal, so every window of the program waits for it.
    return ToResult(MessageBoxA(nullptr, Msg.c_str(), caption.c_str(),
                                set.flags | DefaultFlag(set, Buttons) | look.icon | MB_TASKMODAL |
                                    MB_SETFOREGROUND));
}
