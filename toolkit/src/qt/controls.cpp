/*
 * Builds the button, text box and label on top of Qt widgets. NewControl supplies the widget, the
 * QtOf overloads give it back with its own type, and clicks and text changes travel from Qt's
 * signals through CallHandler to the handlers. Labels are also widened to fit their caption.
 */
#include "toolkit/stdctrls.h"

#include "toolkit/qt_widgets.h"
#include "toolkit/src/qt/native.h"

using toolkit_detail::NewControl;

TButton::TButton(TForm* Owner) : TControl(NewControl<QPushButton>(Owner)) {
    QPushButton& button = QtOf(*this);
    // No default button: Enter in a text box must not start anything.
    button.setAutoDefault(false);
    button.setDefault(false);
    QObject::connect(&button, &QAbstractButton::clicked, &button, [this] {
        // Looked up at each click, so the handler may be set, replaced or cleared after
        // construction.
        if (OnClick)
            CallHandler([this] { OnClick(this); });
    });
}

void TButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    QtOf(*this).setText(QString::fromStdString(caption));
}

void TButton::Click() {
    // Takes the same path as a mouse click: OnClick runs before this returns, and a disabled
    // button does nothing.
    QtOf(*this).click();
}

QPushButton& QtOf(const TButton& button) {
    // The unchecked cast relies on the constructor having asked NewControl for a QPushButton.
    return static_cast<QPushButton&>(*button.Native().widget);
}

TEdit::TEdit(TForm* Owner) : TControl(NewControl<QLineEdit>(Owner)) {
    QLineEdit& edit = QtOf(*this);
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [this] {
        if (OnChange)
            CallHandler([this] { OnChange(this); });
    });
}

std::string TEdit::Text() const {
    return QtOf(*this).text().toStdString();
}

void TEdit::SetText(const std::string& text) {
    // Qt reports changes made in code too, so a text that differs runs OnChange from here.
    QtOf(*this).setText(QString::fromStdString(text));
}

QLineEdit& QtOf(const TEdit& edit) {
    return static_cast<QLineEdit&>(*edit.Native().widget);
}

TLabel::TLabel(TForm* Owner) : TControl(NewControl<QLabel>(Owner)) {
    QtOf(*this).setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    QtOf(*this).setText(QString::fromStdString(caption));
    toolkit_detail::FitLabelToCaption(QtOf(*this));
}

QLabel& QtOf(const TLabel& label) {
    return static_cast<QLabel&>(*label.Native().widget);
}

namespace toolkit_detail {

void FitLabelToCaption(QWidget& widget) {
    // A label cut short loses the end of its caption, as "System" for "System disk".
    auto* label = qobject_cast<QLabel*>(&widget);
    if (!label || label->text().isEmpty())
        return;
    // A 70-pixel caption with a margin of 2 needs 74 pixels: a 60-pixel label grows to 74, a
    // 100-pixel one stays as it is.
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
    if (needed > label->width())
        label->resize(needed, label->height());
}

} // namespace toolkit_detail
