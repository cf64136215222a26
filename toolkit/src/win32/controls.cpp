/*
 * Puts the button, text box, label and list box on the system's own window classes. Each
 * constructor makes its child window through NewControl; the form passes a control's notification
 * code to onCommand, which for the button and text box leads to OnClick or OnChange. The list
 * functions also keep lineWidths, one width for each line in the same order, and set the sideways
 * scroll range from it after each change.
 */
#include "toolkit/stdctrls.h"

#include "toolkit/src/native_list.h"
#include "toolkit/src/win32/native.h"

#include <algorithm>

using toolkit_detail::NewControl;
using toolkit_detail::WindowOf;

TButton::TButton(TForm* Owner)
    : TControl(NewControl(Owner, "BUTTON", 0, WS_TABSTOP | BS_PUSHBUTTON)) {
    Native().onCommand = [this](WORD code) {
        if (code == BN_CLICKED)
            Click();
    };
}

void TButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    SetWindowTextA(WindowOf(*this), caption.c_str());
}

void TButton::Click() {
    if (OnClick)
        CallHandler([this] { OnClick(this); });
}

TEdit::TEdit(TForm* Owner)
    : TControl(NewControl(Owner, "EDIT", WS_EX_CLIENTEDGE, WS_TABSTOP | ES_AUTOHSCROLL)) {
    // The system's own text box has no key for it; typing over a selected default is the
    // usual way to replace it.
    Native().selectAllKey = true;
    Native().onCommand = [this](WORD code) {
        if (code == EN_CHANGE && OnChange)
            CallHandler([this] { OnChange(this); });
    };
}

std::string TEdit::Text() const {
    return toolkit_detail::WindowText(WindowOf(*this));
}

// For a single-line box the system reports this change too, so OnChange runs as it does for
// typing.
void TEdit::SetText(const std::string& text) {
    SetWindowTextA(WindowOf(*this), text.c_str());
}

TLabel::TLabel(TForm* Owner) : TControl(NewControl(Owner, "STATIC", 0, SS_LEFT | SS_NOPREFIX)) {
    Native().fitsCaption = true;
}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    SetWindowTextA(WindowOf(*this), caption.c_str());
    // Only ever widens: a shorter caption keeps the width the label already has.
    toolkit_detail::FitLabelToCaption(WindowOf(*this));
}

TListBox::TListBox(TForm* Owner)
    : TControl(
          NewControl(Owner, "LISTBOX", WS_EX_CLIENTEDGE,
                     WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT)) {}

int TListBox::ItemIndex() const {
    const LRESULT index = SendMessageA(WindowOf(*this), LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

// An index of -1 clears the selection. The system sends no selection notification for a change
// made this way.
void TListBox::SetItemIndex(int index) {
    SendMessageA(WindowOf(*this), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

namespace toolkit_detail {
namespace {

/// The pixel width of line in the list's font.
int LineWidth(HWND list, const std::string& line) {
    HDC dc = GetDC(list);
    // A fresh device context has the system font, so the list's own must be selected to measure
    // right. A null font means the list draws in the system font, and nothing needs selecting.
    const auto font = reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32A(dc, line.data(), static_cast<int>(line.size()), &size);
    if (previous)
        SelectObject(dc, previous);
    ReleaseDC(list, dc);
    return size.cx;
}

/// Lines are as wide as their text: the list scrolls sideways to the longest one, so a long
/// path never loses its file name.
void UpdateScrollWidth(TNativeControl& native) {
    const auto widest = std::max_element(native.lineWidths.begin(), native.lineWidths.end());
    // Widths of 120, 300 and 80 give 304, a little room after the longest line; an empty list
    // gives 0.
    const int width = widest == native.lineWidths.end() ? 0 : *widest + 4;
    SendMessageA(native.window.get(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
}

} // namespace

void NativeListAdd(TListBox& list, const std::string& line) {
    TNativeControl& native = list.Native();
    SendMessageA(native.window.get(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    // Appending matches the list box, which adds at the end because it is created without
    // LBS_SORT; sorted lines would no longer line up with their widths.
    native.lineWidths.push_back(LineWidth(native.window.get(), line));
    UpdateScrollWidth(native);
}

void NativeListClear(TListBox& list) {
    TNativeControl& native = list.Native();
    SendMessageA(native.window.get(), LB_RESETCONTENT, 0, 0);
    native.lineWidths.clear();
    UpdateScrollWidth(native);
}

void NativeListDelete(TListBox& list, int index) {
    TNativeControl& native = list.Native();
    SendMessageA(native.window.get(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    native.lineWidths.erase(native.lineWidths.begin() + index);
    UpdateScrollWidth(native);
}

void NativeListItemHeightChanged(TListBox& list) {
    // Item 0 sets the height of all lines, since the list is not of the variable-height kind.
    SendMessageA(WindowOf(list), LB_SETITEMHEIGHT, 0, list.ItemHeight());
}

} // namespace toolkit_detail
