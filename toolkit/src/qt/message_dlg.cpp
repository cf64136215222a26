/*
 * Builds and runs the message boxes, translating the toolkit's kinds, buttons and results to and
 * from those of QMessageBox. The Create functions return a finished box that is not yet shown, and
 * the caller owns it; MessageDlg builds one, blocks until it closes and maps the clicked button
 * back. NewBox is the common start of them all.
 */
#include "toolkit/dialogs.h"

#include "toolkit/forms.h"
#include "toolkit/qt_widgets.h"

#include <QMessageBox>

namespace {

QMessageBox::StandardButton ToStandard(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbYes:
        return QMessageBox::Yes;
    case TMsgDlgBtn::mbNo:
        return QMessageBox::No;
    case TMsgDlgBtn::mbOK:
        return QMessageBox::Ok;
    case TMsgDlgBtn::mbCancel:
        return QMessageBox::Cancel;
    }
    // Reached only by a value outside the enumeration, since the switch covers its four buttons.
    return QMessageBox::Ok;
}

TModalResult ToResult(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return TModalResult::mrOk;
    case QMessageBox::Cancel:
        return TModalResult::mrCancel;
    case QMessageBox::Yes:
        return TModalResult::mrYes;
    case QMessageBox::No:
        return TModalResult::mrNo;
    default:
        // Also covers NoButton, which Qt gives when no standard button was clicked.
        return TModalResult::mrNone;
    }
}

struct KindLook {
    QMessageBox::Icon icon;
    const char* caption; // nullptr: the application's title
};

KindLook LookOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return {QMessageBox::Warning, "Warning"};
    case TMsgDlgType::mtError:
        return {QMessageBox::Critical, "Error"};
    case TMsgDlgType::mtInformation:
        return {QMessageBox::Information, "Information"};
    case TMsgDlgType::mtConfirmation:
        return {QMessageBox::Question, "Confirm"};
    case TMsgDlgType::mtCustom:
        break;
    }
    // The custom kind has no icon, and its null caption makes CreateMessageDialog use the
    // application's title.
    return {QMessageBox::NoIcon, nullptr};
}

std::unique_ptr<QMessageBox> NewBox(const std::string& caption, QMessageBox::Icon icon,
                                    const std::string& text) {
    // Parentless, so the box is application-modal and centred on the screen rather than on a
    // possibly minimized main window.
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(QString::fromStdString(caption));
    box->setIcon(icon);
    // File names may contain '<' or '&'; they are shown as they are.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    return box;
}

} // namespace

std::unique_ptr<QMessageBox> CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                 std::initializer_list<TMsgDlgBtn> Buttons) {
    const KindLook look = LookOf(DlgType);
    // The null test must come first, as a std::string cannot be built from a null pointer.
    auto box = NewBox(look.caption ? look.caption : Application.Title(), look.icon, Msg);
    // Buttons are combined as flags, so one listed twice appears once, and the order of the list
    // does not set their order on screen.
    QMessageBox::StandardButtons all;
    for (TMsgDlgBtn b : Buttons)
        all |= ToStandard(b);
    box->setStandardButtons(all);
    // The first button listed answers Enter: {mbNo, mbYes} makes No the default. The buttons must
    // already be in the box, because Qt looks the default up among them.
    if (Buttons.size() > 0)
        box->setDefaultButton(ToStandard(*Buttons.begin()));
    for (QMessageBox::StandardButton escape :
         {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        // For {mbYes, mbNo} Cancel is absent and No matches, so Escape means No. With mbYes alone
        // nothing matches and the choice is left to Qt.
        if (all & escape) {
            box->setEscapeButton(escape);
            break;
        }
    }
    return box;
}

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType,
                        std::initializer_list<TMsgDlgBtn> Buttons, int /*HelpCtx*/) {
    auto box = CreateMessageDialog(Msg, DlgType, Buttons);
    box->exec();
    // Escape or closing the window counts as a click on the escape button, so {mbYes, mbNo} then
    // gives mrNo.
    return ToResult(box->standardButton(box->clickedButton()));
}

std::unique_ptr<QMessageBox> CreateErrorBox(const std::string& message) {
    // ErrorBoxText is applied here because CreateCriticalBox shows its text unchanged.
    return CreateCriticalBox(Application.Title(), ErrorBoxText(message));
}

std::unique_ptr<QMessageBox> CreateCriticalBox(const std::string& caption,
                                               const std::string& text) {
    auto box = NewBox(caption, QMessageBox::Critical, text);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    // With OK as both default and escape button, Enter, Escape and closing the window all end the
    // box alike.
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}
