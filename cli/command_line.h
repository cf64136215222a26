// The console program's command line:
// nolvar-watch [--json | -0] [--scan-interval SECONDS] FOLDER...
#pragma once

#include "generated/nolvar_version.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the command line asks the program to do.
struct CommandLine {
    enum class Mode { Watch, Help, Version, UsageError };

    Mode mode = Mode::UsageError;
    bool json = false; ///< one JSON object per hit instead of the escaped path
    bool null = false; ///< the raw path and a NUL byte per hit, for scripts (-0, --null)
    /// Seconds between scans of a folder whose filesystem misses changes made elsewhere (0:
    /// none); unset: the system's default.
    std::optional<std::int64_t> scanInterval;
    std::vector<std::string> folders; ///< in the order given; each non-empty
    std::string error;                ///< why the command line was refused (UsageError only)
};

/// Parses the arguments after the program's name. Options may stand anywhere before "--";
/// --help wins over --version, and both win over every error.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

/// The usage text, ending with a newline.
std::string UsageText();

/// The version line printed by --version, without a newline.
inline constexpr std::string_view VersionText = "Nolvar " NOLVAR_VERSION_FULL;
