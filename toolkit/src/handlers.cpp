#include "toolkit/forms.h"

#include <QAbstractButton>

void CallHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        // Qt's event loop must never see an exception; the user does instead.
        Application.HandleException();
    }
}

void BindClick(QAbstractButton& button, TNotifyEvent handler) {
    QObject::connect(
        &button, &QAbstractButton::clicked, &button,
        [&button, handler = std::move(handler)] { CallHandler([&] { handler(&button); }); });
}
