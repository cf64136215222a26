// Message boxes of the toolkit: the modal information and question box, and the error box.
#pragma once

#include <initializer_list>
#include <string>

/// The kind of a message box: its icon and its caption.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
/// A button of a message box.
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };
/// The button the user chose; mrNone when the box was closed without one.
enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

/// Shows a modal message box centred on the screen and returns the button chosen. The first
/// button is the default. Custom boxes have no icon and the application's title as caption;
/// the other kinds are captioned by their kind ("Warning", "Error", "Information", "Confirm").
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType,
                        std::initializer_list<TMsgDlgBtn> Buttons, int HelpCtx);

/// The error box's text: the message with a full stop appended when it is not empty and its
/// last character sorts after '.'.
std::string ErrorBoxText(const std::string& message);
