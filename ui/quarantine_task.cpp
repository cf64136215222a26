#include "ui/quarantine_task.h"

#include "toolkit/forms.h"
#include "ui/quarantine.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <exception>
#include <functional>
#include <thread>

namespace {

constexpr int progressSteps = 1000;
constexpr int pollMilliseconds = 15;

/// The worker's result, filled before done is set.
struct Outcome {
    std::string moved;
    std::exception_ptr error;
    std::atomic<bool> done{false};
};

/// Runs loop until stop() holds, checking at every poll.
template <class Stop>
void TurnUntil(QEventLoop& loop, QEventLoop::ProcessEventsFlags flags, Stop stop,
               const std::function<void()>& onPoll = {}) {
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

int ProgressValue(const QuarantineProgress& progress) {
    const std::uint64_t total = progress.total.load();
    if (total == 0)
        return 0;
    return static_cast<int>(progress.copied.load() * progressSteps / total);
}

} // namespace

std::string QuarantineInBackground(const std::string& path, const std::string& folder) {
    QuarantineProgress progress;
    Outcome outcome;
    std::jthread worker([&] {
        try {
            outcome.moved =
                QuarantineFile(path, folder, QuarantineMove::RenameWhenPossible, &progress);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.done.store(true);
    });

    // A rename or a small copy ends in a moment: the loop turns for the watchers and the
    // repaints, and no click can start a second handler meanwhile.
    QEventLoop loop;
    const auto done = [&] { return outcome.done.load(); };
    TurnUntil(loop, QEventLoop::ExcludeUserInputEvents,
              [&] { return done() || progress.total.load() >= QuarantineProgressBytes; });

    if (!done()) {
        // A large copy across filesystems: the user sees it and may cancel it.
        QProgressDialog dialog(
            QString::fromStdString("Copying \"" + path + "\" into the quarantine folder..."),
            "Cancel", 0, progressSteps);
        dialog.setWindowTitle(QString::fromStdString(Application.Title()));
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setMinimumDuration(0);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
            progress.cancelled.store(true);
            dialog.setLabelText("Cancelling...");
        });
        dialog.setValue(ProgressValue(progress));
        dialog.show();
        TurnUntil(loop, QEventLoop::AllEvents, done, [&] {
            if (!progress.cancelled.load())
                dialog.setValue(ProgressValue(progress));
        });
    }
    worker.join();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return outcome.moved;
}
