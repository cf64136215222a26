/*
 * Ties forms and controls to the Qt widgets behind them. Window events come in through
 * TNativeForm, which runs OnActivate and ends the program when the main form closes; the setters
 * go the other way, straight to the native widget. Fonts and bounds both affect whether a caption
 * fits, so changing either one fits the labels again.
 */
#include "toolkit/forms.h"

#include "toolkit/qt_widgets.h"
#include "toolkit/src/qt/control_events.h"
#include "toolkit/src/qt/form_font.h"
#include "toolkit/src/qt/native.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTimer>

bool TNativeForm::event(QEvent* e) {
    // The widget's own activation processing runs first; the handler comes after it.
    const bool handled = QWidget::event(e);
    // Some window managers take a fixed window that is large on a scaled screen for one that
    // wants the whole screen, and show it so, without its frame; a form never asks for that.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowFullScreen) &&
        minimumSize() == maximumSize())
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    if (e->type() == QEvent::WindowActivate && !activated) {
        // Set before the handler runs: a modal box opened there activates the window again when it
        // closes, which must not start the handler a second time.
        activated = true;
        if (form.OnActivate)
            CallHandler([this] { form.OnActivate(&form); });
    }
    return handled;
}

void TNativeForm::closeEvent(QCloseEvent* e) {
    e->accept();
    // Closing another form leaves the program running; for the main form the quit is queued, so
    // this event is finished first.
    if (Application.MainForm() == &form)
        Application.Terminate();
}

TForm::TForm() : native_(std::make_unique<TNativeForm>(*this)) {}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) {
    native_->setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetName(const std::string& name) {
    native_->setObjectName(QString::fromStdString(name));
}

void TForm::SetFixedClientSize(int Width, int Height) {
    // Qt hides a visible window when its flags change, so this belongs before the form is shown.
    native_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowCloseButtonHint);
    // Makes the minimum and maximum sizes equal, which is how event() recognises a fixed window.
    native_->setFixedSize(Width, Height);
}

void TForm::SetDesignFont(int pixelSize, bool exact) {
    native_->setFont(toolkit_detail::FormFont(pixelSize, exact));
    // Children that take the form's font may now need more room; widgets other than labels are
    // left alone.
    for (QWidget* child : native_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        toolkit_detail::FitLabelToCaption(*child);
}

void TForm::SetTabOrder(std::initializer_list<TControl*> order) {
    const TControl* previous = nullptr;
    // Links neighbours in pairs: for {a, b, c} first a to b, then b to c. A list of one or none
    // changes nothing.
    for (const TControl* control : order) {
        if (previous)
            QWidget::setTabOrder(&QtOf(*previous), &QtOf(*control));
        previous = control;
    }
}

// Even with a delay of 0 the call waits for the event loop and never runs inside RunLater itself.
void TForm::RunLater(std::function<void()> call, int delayMilliseconds) {
    // The form's widget as context: a call still pending when the form goes is dropped.
    QTimer::singleShot(delayMilliseconds, native_.get(),
                       [call = std::move(call)] { CallHandler(call); });
}

QWidget& QtOf(const TForm& form) {
    return form.Native();
}

TControl::TControl(std::unique_ptr<TNativeControl> native) : native_(std::move(native)) {
    native_->events = std::make_unique<toolkit_detail::ControlEvents>(*this);
    // Qt does not own an installed filter, so native_ keeps it. The filter holds a reference to
    // this control, which must therefore stay at the same address.
    native_->widget->installEventFilter(native_->events.get());
}

TControl::~TControl() = default;

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
    native_->widget->setGeometry(Left, Top, Width, Height);
    // A label given 40 pixels for a caption that needs 55 ends up 55 wide, with its left and top
    // unchanged.
    toolkit_detail::FitLabelToCaption(*native_->widget);
}

void TControl::SetName(const std::string& name) {
    name_ = name;
    native_->widget->setObjectName(QString::fromStdString(name));
}

void TControl::SetFocus() {
    native_->widget->setFocus();
}

void TControl::SetHint(const std::string& hint) {
    native_->widget->setToolTip(QString::fromStdString(hint));
}

QWidget& QtOf(const TControl& control) {
    return *control.Native().widget;
}
