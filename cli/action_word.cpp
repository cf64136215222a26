#include "cli/action_word.h"

#include "check/action_formats.h"

std::string_view ActionWord(std::int32_t action) {
    if (action < 1 || action > static_cast<std::int32_t>(ActionFormats.size()))
        return {};
    const std::string_view format = ActionFormats[static_cast<std::size_t>(action - 1)];
    return format.substr(0, format.find(':'));
}
