// The last resort for an error that escapes the program body: it is shown, named by its class
// and by the code that raised it, before the program ends.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

/// The caption of the last-resort box.
inline constexpr const char* LastResortCaption = "Application Error";

/// A place in the code: the file name of the module that holds it, and its offset from the
/// module's start (what a symbol lookup in that file takes).
struct CodeLocation {
    std::string module;
    std::uintptr_t offset = 0;
};

/// Where address lies; an empty module name when it lies in none.
CodeLocation LocateCode(const void* address);

/// "Exception <class> in module <module> at <offset>." followed, when error has a message, by
/// a blank line and the message ending in a full stop. The place is where error was raised
/// when it is one of the system's own exceptions, else caughtAt.
std::string LastResortText(const std::exception_ptr& error, const void* caughtAt);

/// Shows what the last-resort box shows; installed by whatever can show a box on this system.
using LastResortPresenter = void (*)(const std::string& caption, const std::string& text);

/// Sets how ShowLastResortError shows its box; nullptr goes back to the system's own, where the
/// run-time library has one.
void SetLastResortPresenter(LastResortPresenter presenter);

/// Writes error's text to standard error and shows it in the task-modal box captioned
/// LastResortCaption. Only the main thread calls it, after the program body has given up.
void ShowLastResortError(const std::exception_ptr& error);
