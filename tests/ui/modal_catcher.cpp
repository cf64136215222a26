#include "tests/ui/modal_catcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
constexpr const char* seenProperty = "modalCatcherSeen";
} // namespace

ModalCatcher::ModalCatcher(std::function<void(QWidget*)> onModal) : onModal_(std::move(onModal)) {
    connect(&timer_, &QTimer::timeout, this, &ModalCatcher::poll);
    timer_.start(10);
}

ModalCatcher::~ModalCatcher() = default;

void ModalCatcher::poll() {
    // The callback may itself spin an event loop; this timer keeps firing meanwhile.
    if (inCallback_)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // Marked on the widget itself: a later box may be allocated where an earlier one was.
    if (!modal || !modal->isVisible() || modal->property(seenProperty).toBool())
        return;
    modal->setProperty(seenProperty, true);
    ++caught_;
    inCallback_ = true;
    onModal_(modal);
    inCallback_ = false;
}

namespace {

QString Plain(const QString& text) {
    QString t = text;
    return t.remove('&');
}

} // namespace

BoxSnapshot SnapshotOf(QWidget* modal) {
    BoxSnapshot s;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    for (QAbstractButton* b : box->buttons())
        s.buttons << Plain(b->text());
    if (box->defaultButton())
        s.defaultButton = Plain(box->defaultButton()->text());
    if (box->escapeButton())
        s.escapeButton = Plain(box->escapeButton()->text());
    return s;
}

void ClickButton(QWidget* modal, const QString& text) {
    for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
        if (Plain(b->text()) == text) {
            b->click();
            return;
        }
    }
}
