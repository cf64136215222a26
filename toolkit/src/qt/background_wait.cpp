#include "toolkit/background_wait.h"

#include "toolkit/forms.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

namespace {

constexpr int pollMilliseconds = 15;

/// Runs loop until stop() holds, checking at every poll.
void TurnUntil(QEventLoop& loop, QEventLoop::ProcessEventsFlags flags,
               const std::function<bool()>& stop, const std::function<void()>& onPoll = {}) {
    if (stop())
        return;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (onPoll)
            onPoll();
        if (stop())
            loop.quit();
    });
    poll.start(pollMilliseconds);
    loop.exec(flags);
}

} // namespace

void WaitWithProgress(const std::function<bool()>& done, const std::function<bool()>& showProgress,
                      const TProgressView& view) {
    // A short wait ends in a moment: the loop turns for other threads and the repaints, and
    // no click can start a second handler meanwhile.
    QEventLoop loop;
    TurnUntil(loop, QEventLoop::ExcludeUserInputEvents, [&] { return done() || showProgress(); });
    if (done())
        return;

    QProgressDialog dialog(QString::fromStdString(view.text), "Cancel", 0, 1000);
    dialog.setWindowTitle(QString::fromStdString(Application.Title()));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    bool cancelled = false;
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        if (cancelled)
            return;
        cancelled = true;
        if (view.onCancel)
            view.onCancel();
        dialog.setLabelText(QString::fromStdString(view.cancellingText));
    });
    dialog.setValue(view.permille());
    dialog.show();
    TurnUntil(loop, QEventLoop::AllEvents, done, [&] {
        if (!cancelled)
            dialog.setValue(view.permille());
    });
}
