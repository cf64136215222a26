#include "ui/quarantine_task.h"

#include "toolkit/background_wait.h"
#include "ui/quarantine.h"

#include <atomic>
#include <exception>
#include <thread>

namespace {

/// The progress box counts in thousandths.
constexpr int progressSteps = 1000;

/// The worker's result, filled before done is set.
struct Outcome {
    std::string moved;
    std::exception_ptr error;
    std::atomic<bool> done{false};
};

int ProgressValue(const QuarantineProgress& progress) {
    const std::uint64_t total = progress.total.load();
    if (total == 0)
        return 0;
    return static_cast<int>(progress.copied.load() * progressSteps / total);
}

} // namespace

std::string QuarantineInBackground(const std::string& path, const std::string& folder,
                                   const TFileStatus* tested) {
    QuarantineProgress progress;
    Outcome outcome;
    std::jthread worker([&] {
        try {
            outcome.moved =
                QuarantineFile(path, folder, QuarantineMove::RenameWhenPossible, &progress, tested);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.done.store(true);
    });

    // A rename or a small copy ends in a moment; a large copy across filesystems shows its
    // progress, and the user may cancel it.
    WaitWithProgress([&] { return outcome.done.load(); },
                     [&] { return progress.total.load() >= QuarantineProgressBytes; },
                     {"Copying \"" + path + "\" into the quarantine folder...",
                      [&] { return ProgressValue(progress); },
                      [&] { progress.cancelled.store(true); }, "Cancelling..."});
    worker.join();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return outcome.moved;
}
