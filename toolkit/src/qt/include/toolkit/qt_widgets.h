// The Qt widgets behind the toolkit's objects, for code that is itself Qt-only (the window
// tests): everything else uses the toolkit's own interface.
#pragma once

#include "toolkit/dialogs.h"
#include "toolkit/forms.h"
#include "toolkit/stdctrls.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <initializer_list>
#include <memory>

QWidget& QtOf(const TForm& form);
QWidget& QtOf(const TControl& control);
QPushButton& QtOf(const TButton& button);
QLineEdit& QtOf(const TEdit& edit);
QLabel& QtOf(const TLabel& label);
QListWidget& QtOf(const TListBox& list);

/// Builds the box MessageDlg shows, without showing it. The escape button is Cancel, else No,
/// else OK.
std::unique_ptr<QMessageBox> CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                 std::initializer_list<TMsgDlgBtn> Buttons);

/// Builds the error box for message without showing it.
std::unique_ptr<QMessageBox> CreateErrorBox(const std::string& message);

/// Builds a box with the error icon and an "OK" button, captioned caption and showing text as
/// it is; the error box and the last-resort box are such boxes.
std::unique_ptr<QMessageBox> CreateCriticalBox(const std::string& caption, const std::string& text);

/// The scalable face the form font takes on scaled screens and when the bundled face is missing.
inline constexpr const char* ScalableFormFamily = "Liberation Sans";
