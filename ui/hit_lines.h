// What the window remembers of each listed hit besides its path and action: when it was found
// and whether it is in the log yet.
#pragma once

#include "toolkit/stdctrls.h"

#include <ctime>
#include <string>

/// Lists path as a hit of action found at when; returns its line index.
int AddHit(TListBox& list, const std::string& path, int action, std::time_t when);
/// When the hit on line index was found (0 for a line that is no hit).
std::time_t FoundAt(const TListBox& list, int index);
/// Whether the hit on line index has been written to the log.
bool IsLogged(const TListBox& list, int index);
void MarkLogged(TListBox& list, int index);
