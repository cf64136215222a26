#include "cli/command_line.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool IsOption(const std::string& arg) {
    // A lone "-" is an ordinary (if odd) folder name, as with most tools.
    return arg.size() > 1 && arg[0] == '-';
}

// A whole number of seconds, at most a day: a larger one is a mistake more likely than a wish.
std::optional<std::int64_t> ParseSeconds(const std::string& text) {
    constexpr long long kMostSeconds = 24 * 60 * 60;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const long long seconds = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || seconds > kMostSeconds)
        return std::nullopt;
    return seconds;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !IsOption(arg)) {
            if (arg.empty()) {
                // An empty folder would become the root folder: almost always an unset
                // variable in a script, never what the caller meant.
                if (result.error.empty())
                    result.error = "empty folder name";
                continue;
            }
            result.folders.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            result.json = true;
        } else if (arg == "-0" || arg == "--null") {
            result.null = true;
        } else if (arg == "--scan-interval" || arg.rfind("--scan-interval=", 0) == 0) {
            const bool joined = arg != "--scan-interval";
            const bool given = joined || i + 1 < args.size();
            const std::string value =
                joined ? arg.substr(arg.find('=') + 1) : (given ? args[++i] : std::string());
            result.scanInterval = ParseSeconds(value);
            if (!result.scanInterval && result.error.empty())
                result.error = given ? "--scan-interval wants a whole number of seconds from 0 "
                                       "to 86400, not '" +
                                           value + "'"
                                     : "--scan-interval wants a number of seconds";
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "-V" || arg == "--version") {
            version = true;
        } else if (result.error.empty()) {
            result.error = "unknown option '" + arg + "'";
        }
    }

    if (help) {
        result.mode = CommandLine::Mode::Help;
    } else if (version) {
        result.mode = CommandLine::Mode::Version;
    } else if (result.error.empty() && result.json && result.null) {
        result.mode = CommandLine::Mode::UsageError;
        result.error = "--json and --null cannot be used together";
    } else if (!result.error.empty()) {
        result.mode = CommandLine::Mode::UsageError;
    } else if (result.folders.empty()) {
        result.mode = CommandLine::Mode::UsageError;
        result.error = "no folder given";
    } else {
        result.mode = CommandLine::Mode::Watch;
    }
    return result;
}

std::string UsageText() {
    return "Usage: nolvar-watch [--json | -0] [--scan-interval SECONDS] FOLDER...\n"
           "Watch each FOLDER and every folder below it, and print the full path of every\n"
           "file written there that begins with an executable header (\"MZ\" followed by\n"
           "0x90 or \"P\"), one line per hit. In these lines a backslash is written as \\\\\n"
           "and each byte of a control, line separator or bidirectional control character\n"
           "as \\xNN, so no name can split a line or disguise it; scripts take -0 or --json.\n"
           "\n"
           "  --json         print one JSON object per line instead:\n"
           "                 {\"time\":\"...\",\"action\":\"Change\",\"path\":\"...\"}\n"
           "  -0, --null     print each path exactly as it is, followed by a NUL byte\n"
           "  --scan-interval SECONDS\n"
           "                 on Linux, scan a folder whose filesystem does not report\n"
           "                 changes made by other machines (a network share, FUSE)\n"
           "                 every SECONDS (default 60; 0: never); ignored on Windows\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "\"watching FOLDER\" goes to standard error once each folder is watched.\n"
           "Exit status: 0 after SIGINT, SIGTERM or SIGHUP (on Windows Ctrl-C or\n"
           "Ctrl-Break) once every hit found is written (within 2 s of the signal); 1 when\n"
           "a folder cannot be watched, standard output fails or is closed, or hits found\n"
           "were not written by then (standard error says how many); 2 on bad usage.\n";
}
