// The window program from start to end, in a library so that the exit-code tests run the very
// start-up and shutdown the program ships with.
#pragma once

#include <functional>

/// Starts the application object with its title, creates the main window and runs the message
/// loop until the window is ended. beforeLoop, when given, runs once the main window exists and
/// just before the loop starts: the tests drive the window from there. Returns the process's
/// exit code: 0 once the window has been ended, 1 when the program could not start or failed
/// outside a handler (the reason is shown in the last-resort box and written to standard
/// error).
int RunProgram(const std::function<void()>& beforeLoop = {});
