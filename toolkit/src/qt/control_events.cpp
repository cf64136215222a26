/*
 * Sits between a control's widget and Qt. Key presses that KeyOf can map go to the control's
 * KeyDown before the widget sees them, and a request for a tooltip is answered with the hint
 * passed through PathToolTip. The value the filter returns decides whether the widget still gets
 * the event.
 */
#include "toolkit/src/qt/control_events.h"

#include "toolkit/forms.h"
#include "toolkit/src/qt/path_tooltip.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QWidget>

#include <optional>

namespace toolkit_detail {
namespace {

std::optional<TKey> KeyOf(const QKeyEvent& event) {
    // A key with Ctrl, Alt or the like is another command; Enter of the keypad is Enter.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TKey::Enter;
    case Qt::Key_Delete:
        return TKey::Delete;
    default:
        return std::nullopt;
    }
}

} // namespace

bool ControlEvents::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const std::optional<TKey> key = KeyOf(static_cast<const QKeyEvent&>(*event));
        // True from KeyDown consumes the press; an unmapped key skips the call and reaches the
        // widget as usual.
        return key && control_.KeyDown(*key);
    }
    if (event->type() == QEvent::ToolTip && !widget->toolTip().isEmpty()) {
        const auto& help = static_cast<const QHelpEvent&>(*event);
        QToolTip::showText(help.globalPos(), PathToolTip(widget->toolTip()), widget, QRect(),
                           widget->toolTipDuration());
        // Consumed, or the widget would show its own plain tooltip in place of this one.
        return true;
    }
    return false;
}

} // namespace toolkit_detail
