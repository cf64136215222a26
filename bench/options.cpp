#include "bench/options.h"

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace bench {

namespace {

void PrintUsage(std::FILE* to) {
    std::fprintf(
        to, "usage: nolvar_bench [--quick] [--seed N] [--dir FOLDER] [--only LIST]\n"
            "                    [--cli PROGRAM | --no-cli] [--quiet-ms N] [--rounds N]\n"
            "                    [--stall-ms N]\n"
            "  Runs the workloads burst, newdirs, overflow, bigtree, rootdisk and stall\n"
            "  (LIST: a comma-separated subset)\n"
            "  against the watcher, the console program and a bare inotify baseline, and\n"
            "  prints each figure as a ratio to the baseline of the same run. Where the\n"
            "  process may mark a whole filesystem, every workload also runs with the\n"
            "  fanotify backend forced (nolvar-watch as watch-fan, the watcher as\n"
            "  nolvar-fan); rootdisk arms / whole.\n"
            "  --quick     smaller sizes, for a smoke run\n"
            "  --rounds N  runs of each workload per subject, taking turns (default 3,\n"
            "              quick 1); each figure is the median of the rounds, each ratio\n"
            "              the median of the rounds' ratios, with their range\n"
            "  --seed N    the seed of every generated tree and file (default 1)\n"
            "  --dir DIR   where the temporary folder is made (default /tmp)\n"
            "  --overflow-queue N  the kernel's queue of inotify events during the\n"
            "              overflow workload (default 256, quick 32; needs root, else skipped)\n"
            "  --stall-ms N  how long the stall workload leaves nolvar-watch's output\n"
            "              unread during its churn (default 10000, quick 2000)\n");
}

} // namespace

std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
    Options options;
#ifdef NOLVAR_WATCH_PROGRAM
    options.cliProgram = NOLVAR_WATCH_PROGRAM;
    if (access(options.cliProgram.c_str(), X_OK) != 0)
        options.cliProgram.clear();
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "--quick") {
                options.quick = true;
            } else if (arg == "--seed" && hasValue) {
                options.seed = std::stoull(argv[++i]);
            } else if (arg == "--dir" && hasValue) {
                options.parentDir = argv[++i];
            } else if (arg == "--cli" && hasValue) {
                options.cliProgram = argv[++i];
            } else if (arg == "--no-cli") {
                options.cliProgram.clear();
            } else if (arg == "--overflow-queue" && hasValue) {
                options.overflowQueue = std::stoi(argv[++i]);
            } else if (arg == "--stall-ms" && hasValue) {
                options.stallMs = std::stoi(argv[++i]);
            } else if (arg == "--quiet-ms" && hasValue) {
                options.quietMs = std::stoi(argv[++i]);
            } else if (arg == "--rounds" && hasValue) {
                options.rounds = std::stoi(argv[++i]);
                if (options.rounds < 1)
                    throw std::invalid_argument("--rounds");
            } else if (arg == "--only" && hasValue) {
                options.workloads.clear();
                std::istringstream list(argv[++i]);
                for (std::string name; std::getline(list, name, ',');)
                    options.workloads.insert(name);
            } else if (arg == "--help") {
                PrintUsage(stdout);
                exitCode = 0;
                return std::nullopt;
            } else {
                throw std::invalid_argument(arg);
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "nolvar_bench: bad argument %s\n", arg.c_str());
            PrintUsage(stderr);
            exitCode = 2;
            return std::nullopt;
        }
    }
    for (const std::string& name : options.workloads)
        if (name != "burst" && name != "newdirs" && name != "overflow" && name != "bigtree" &&
            name != "rootdisk" && name != "stall") {
            std::fprintf(stderr, "nolvar_bench: unknown workload %s\n", name.c_str());
            exitCode = 2;
            return std::nullopt;
        }
    return options;
}

} // namespace bench
