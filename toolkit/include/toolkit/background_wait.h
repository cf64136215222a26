// Waiting for work on another thread without stopping the window.
#pragma once

#include <functional>
#include <string>

/// The progress box a long wait shows.
struct TProgressView {
    std::string text;               ///< what is being done
    std::function<int()> permille;  ///< how far it has come, 0 to 1000
    std::function<void()> onCancel; ///< the user pressed Cancel (called once)
    std::string cancellingText;     ///< the text once Cancel was pressed
};

/// Keeps the message loop turning (other threads' hand-overs, repaints) without taking user
/// input until done() holds, checking every few milliseconds. Should showProgress() hold
/// first, a modal progress box captioned with the application's title appears, with Cancel,
/// and stays until done() holds.
void WaitWithProgress(const std::function<bool()>& done, const std::function<bool()>& showProgress,
                      const TProgressView& view);
