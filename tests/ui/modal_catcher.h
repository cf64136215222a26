// Dealing with modal boxes from inside their own event loop, where a test's code cannot run.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

/// Watches for modal windows while alive and hands each new one, once, to a callback that
/// runs inside the box's own loop; the callback inspects the box and closes it.
class ModalCatcher : public QObject {
  public:
    explicit ModalCatcher(std::function<void(QWidget* modal)> onModal);
    ~ModalCatcher() override;

    /// How many modal windows were handed to the callback.
    int caught() const { return caught_; }

  private:
    void poll();

    std::function<void(QWidget*)> onModal_;
    QTimer timer_;
    int caught_ = 0;
    bool inCallback_ = false;
};

/// What a message box showed.
struct BoxSnapshot {
    QString title;
    QString text;
    int icon = -1; ///< QMessageBox::Icon
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
};

/// The snapshot of a QMessageBox (empty for any other widget).
BoxSnapshot SnapshotOf(QWidget* modal);

/// Clicks the message box's button whose text (without '&') is text.
void ClickButton(QWidget* modal, const QString& text);
