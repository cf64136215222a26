// A way for scripts to drive the window program where nothing can click: the smoke run of the
// Windows build, which checks the window's own path from "work" to the log.
#pragma once

/// The variable that names the folder to watch.
inline constexpr const char* ScriptedWatchVariable = "NOLVAR_TEST_WATCH";

/// When ScriptedWatchVariable names a folder, arranges for the main window, once its loop
/// runs, to press "work" on that folder and then to write each new hit to the log as "write to
/// log" does, without its box. Nothing when the variable is unset or empty.
void StartScriptedWatch();
