// The Qt objects behind the toolkit's forms, controls and application.
#pragma once

#include "toolkit/forms.h"

#include <QApplication>
#include <QWidget>

#include <memory>

/// A control's widget, a child of its form's widget.
struct TNativeControl {
    std::unique_ptr<QWidget> widget;
    /// The filter of the widget's keys and tooltip; gone before the widget.
    std::unique_ptr<QObject> events;
};

/// A form's top-level widget; it raises the form's events.
struct TNativeForm : public QWidget {
    explicit TNativeForm(TForm& owner) : form(owner) {}

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    TForm& form;
    bool activated = false;
};

struct TNativeApplication {
    /// The Qt application, when Initialize made it (a test may bring its own).
    std::unique_ptr<QApplication> qtApp;
    bool wakeInstalled = false;
};

namespace toolkit_detail {

/// A new control's widget of type W, a child of owner's widget.
template <class W> std::unique_ptr<TNativeControl> NewControl(TForm* owner) {
    auto native = std::make_unique<TNativeControl>();
    native->widget = std::make_unique<W>(owner ? &owner->Native() : nullptr);
    return native;
}

/// Widens a label that is narrower than its caption in its font; nothing for other widgets.
void FitLabelToCaption(QWidget& widget);

} // namespace toolkit_detail
