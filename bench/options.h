// The bench's command line.
#pragma once

#include "bench/stall_plan.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace bench {

struct Options {
    std::uint64_t seed = 1;
    bool quick = false;
    /// Where the bench makes its temporary folder.
    std::string parentDir = "/tmp";
    /// The console program; empty: its runs are left out.
    std::string cliProgram;
    std::set<std::string> workloads{"burst", "newdirs", "overflow", "bigtree", "rootdisk", "stall"};
    /// The kernel's queue of inotify events during the overflow workload; 0: 256, or 32 for the
    /// quick run's smaller burst, so that it overflows too.
    int overflowQueue = 0;
    /// How long the stall workload leaves the console program's output unread; 0: 10 s, or 2 s
    /// for a quick run.
    int stallMs = 0;
    /// After the writer ended, this long without any report ends a run.
    int quietMs = 3000;
    /// How often each subject runs each workload, taking turns; 0: 3, or 1 for a quick run.
    int rounds = 0;

    int BurstFiles() const { return quick ? 2000 : 20000; }
    int NewFolders() const { return quick ? 200 : 2000; }
    int SmallTree() const { return quick ? 2000 : 20000; }
    int LargeTree() const { return quick ? 10000 : 100000; }
    int StallMs() const { return stallMs > 0 ? stallMs : (quick ? 2000 : 10000); }
    StallCounts Stall() const {
        // The quick run's long names pass the hold limit with a third of the files.
        return quick ? StallCounts{1000, 1000, 30000, 5000, 40}
                     : StallCounts{3000, 50000, 200000, 200000, 0};
    }
    int Rounds() const { return rounds > 0 ? rounds : (quick ? 1 : 3); }
    int OverflowQueue() const { return overflowQueue > 0 ? overflowQueue : (quick ? 32 : 256); }
};

/// Parses the arguments; prints the usage and returns nothing on a bad or help request.
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode);

} // namespace bench
