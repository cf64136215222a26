// The one-word name of a change, as the action formats spell it.
#pragma once

#include <cstdint>
#include <string_view>

/// The word before ':' in the action format for code 1..3 ("Create", "Delete", "Change");
/// "" for every other code, which has no format.
std::string_view ActionWord(std::int32_t action);
