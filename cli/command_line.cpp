#include "cli/command_line.h"

namespace {

bool IsOption(const std::string& arg) {
    // A lone "-" is an ordinary (if odd) folder name, as with most tools.
    return arg.size() > 1 && arg[0] == '-';
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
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
    return "Usage: nolvar-watch [--json | -0] FOLDER...\n"
           "Watch each FOLDER and every folder below it, and print the full path of every\n"
           "file written there that begins with an executable header (\"MZ\" followed by\n"
           "0x90 or \"P\"), one line per hit. In these lines a backslash is written as \\\\\n"
           "and each byte of a control, line separator or bidirectional control character\n"
           "as \\xNN, so no name can split a line or disguise it; scripts take -0 or --json.\n"
           "\n"
           "  --json         print one JSON object per line instead:\n"
           "                 {\"time\":\"...\",\"action\":\"Change\",\"path\":\"...\"}\n"
           "  -0, --null     print each path exactly as it is, followed by a NUL byte\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "\"watching FOLDER\" goes to standard error once each folder is watched.\n"
           "Exit status: 0 after SIGINT, SIGTERM or SIGHUP (on Windows Ctrl-C or\n"
           "Ctrl-Break) once every hit found is written (within 2 s of the signal); 1 when\n"
           "a folder cannot be watched, standard output fails or is closed, or hits found\n"
           "were not written by then (standard error says how many); 2 on bad usage.\n";
}
