#include "toolkit/forms.h"

#include <QCloseEvent>
#include <QEvent>

TForm::TForm() : QWidget(nullptr) {}

TForm::~TForm() = default;

bool TForm::event(QEvent* e) {
    // The widget's own activation processing runs first; the handler comes after it.
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        if (OnActivate)
            CallHandler([this] { OnActivate(this); });
    }
    return handled;
}

void TForm::closeEvent(QCloseEvent* e) {
    e->accept();
    if (Application.MainForm() == this)
        Application.Terminate();
}
