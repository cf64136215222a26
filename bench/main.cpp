// The benchmark: every workload against the watcher, the console program and a bare inotify
// loop, in one process and one run, so that the ratios compare like with like. The watcher
// and the console program run on the inotify backend; where this process may mark a whole
// filesystem, each workload gets a row with the fanotify backend forced as well. The stall
// workload runs the console program alone, on each backend, after its writer alone.

#include "bench/baseline_subject.h"
#include "bench/cli_subject.h"
#include "bench/forced_backend.h"
#include "bench/nolvar_subject.h"
#include "bench/options.h"
#include "bench/queue_limit.h"
#include "bench/report.h"
#include "bench/runner.h"
#include "bench/stall_report.h"
#include "bench/stall_run.h"
#include "platform/posix/fanotify/fanotify_watch.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

using namespace bench;

namespace {

/// The writer process: runs one workload's steps under a root and exits.
int RunWriter(int argc, char** argv) {
    if (argc != 7)
        return 2;
    const WriterOrder order{argv[2], std::stoull(argv[3]), std::stoi(argv[4])};
    WriteWorkload(order, argv[5], argv[6]);
    return 0;
}

int RunStallWriterProcess(int argc, char** argv) {
    RunStallWriter(std::vector<std::string>(argv + 2, argv + argc));
    return 0;
}

// Empty when the fanotify rows run; else why they are left out.
std::string gFanotifySkipped;

std::unique_ptr<Subject> WithFanotify(std::unique_ptr<Subject> subject, const char* name) {
    return std::make_unique<ForcedBackendSubject>(std::move(subject), "fanotify", name);
}

/// The writer workloads measure the console program on fanotify, as a service runs it; the
/// trees measure the watcher, whose memory is this process's.
std::vector<std::unique_ptr<Subject>> MakeSubjects(const Options& options, bool withCli) {
    std::vector<std::unique_ptr<Subject>> subjects;
    subjects.push_back(std::make_unique<BaselineSubject>());
    subjects.push_back(std::make_unique<NolvarSubject>());
    if (withCli && !options.cliProgram.empty())
        subjects.push_back(std::make_unique<CliSubject>(options.cliProgram));
    if (gFanotifySkipped.empty()) {
        if (!withCli)
            subjects.push_back(WithFanotify(std::make_unique<NolvarSubject>(), "nolvar-fan"));
        else if (!options.cliProgram.empty())
            subjects.push_back(
                WithFanotify(std::make_unique<CliSubject>(options.cliProgram), "watch-fan"));
    }
    return subjects;
}

/// A fresh folder for the whole bench, removed at the end even when a run fails.
class BenchFolder {
  public:
    explicit BenchFolder(const std::string& parent) {
        std::string pattern = parent + "/nolvar-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder in " + parent);
        path_ = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Each subject runs the workload once per round, the subjects taking turns, so that a
// passing disturbance of the machine weighs on one round of every subject rather than on all
// rounds of one.
std::vector<WorkloadRounds> RunWriterWorkload(const Options& options, const BenchFolder& folder,
                                              const std::string& name, int count,
                                              int queueLimit = 0) {
    const WriterOrder order{name, options.seed, count, queueLimit};
    auto subjects = MakeSubjects(options, true);
    std::vector<WorkloadRounds> rows(subjects.size());
    for (int round = 0; round < options.Rounds(); ++round)
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            const std::string root = folder.path() + "/" + name + "-" + subjects[i]->Name();
            const std::string times = root + ".times";
            rows[i].push_back(RunWorkload(*subjects[i], order, root, times, options.quietMs));
            std::filesystem::remove_all(root);
            std::filesystem::remove(times);
        }
    PrintWorkload(rows);
    std::fflush(stdout);
    return rows;
}

std::vector<TreeRounds> RunTree(const Options& options, const BenchFolder& folder, int size) {
    const std::string root = folder.path() + "/tree-" + std::to_string(size);
    const std::vector<std::string> folders = BigTreeFolders(size);
    std::filesystem::create_directories(root);
    MakeFolders(root, folders);
    auto subjects = MakeSubjects(options, false);
    std::vector<TreeRounds> rows(subjects.size());
    for (int round = 0; round < options.Rounds(); ++round)
        for (std::size_t i = 0; i < subjects.size(); ++i)
            rows[i].push_back(RunBigTree(*subjects[i], root, folders, options.quietMs));
    std::filesystem::remove_all(root);
    PrintBigTree(rows);
    std::fflush(stdout);
    return rows;
}

/// The whole disk that holds "/", armed by the watcher on fanotify (and, in a full run, on
/// inotify for comparison), with a probe written in a folder of that disk.
std::vector<TreeFigures> RunRootDisk(const Options& options) {
    std::vector<TreeFigures> rows;
    if (!gFanotifySkipped.empty()) {
        std::printf("\nrootdisk: skipped, %s\n", gFanotifySkipped.c_str());
        return rows;
    }
    struct stat root {};
    struct stat probeDir {};
    BenchFolder folder("/var/tmp");
    if (::stat("/", &root) != 0 || ::stat(folder.path().c_str(), &probeDir) != 0 ||
        root.st_dev != probeDir.st_dev) {
        std::printf("\nrootdisk: skipped, /var/tmp is not on the disk of /\n");
        return rows;
    }
    std::vector<std::unique_ptr<Subject>> subjects;
    subjects.push_back(WithFanotify(std::make_unique<NolvarSubject>(), "nolvar-fan"));
    if (!options.quick)
        subjects.push_back(std::make_unique<NolvarSubject>());
    for (auto& subject : subjects)
        rows.push_back(RunArmed(*subject, "/", folder.path(), options.quietMs));
    std::printf("\nrootdisk: / armed whole, a probe written in %s\n", folder.path().c_str());
    std::printf("  %-13s %10s %14s %8s\n", "subject", "armed ms", "1st change ms", "found");
    for (const TreeFigures& row : rows)
        std::printf("  %-13s %10.0f %14.0f %8s\n", row.subject.c_str(), row.armedMs,
                    row.firstChangeMs, row.found ? "yes" : "MISSED");
    std::fflush(stdout);
    return rows;
}

/// The console program's output left unread during churn, on each backend, after the churn
/// alone (the control that the kernel's growth is read against), round by round.
std::vector<StallFigures> RunStallWorkload(const Options& options, const BenchFolder& folder) {
    std::vector<StallFigures> rows;
    if (options.cliProgram.empty()) {
        std::printf("\nstall: skipped, nolvar-watch is not built\n");
        return rows;
    }
    // A fanotify row on a disk that others write to may not fall idle for a while; a quick run
    // gives up on it sooner.
    const StallOrder order{options.Stall(), options.seed, options.StallMs(), options.quietMs,
                           options.quick ? 10000 : 30000};
    std::vector<std::pair<std::string, std::string>> subjects{{"", "no watcher"},
                                                              {"inotify", "watch-ino"}};
    if (gFanotifySkipped.empty())
        subjects.emplace_back("fanotify", "watch-fan");
    for (int round = 0; round < options.Rounds(); ++round)
        for (const auto& [backend, name] : subjects) {
            const std::string root = folder.path() + "/stall-" + std::to_string(round);
            const std::string outside = root + "-outside";
            rows.push_back(RunStall(backend.empty() ? std::string() : options.cliProgram, backend,
                                    name, order, root, outside));
            std::filesystem::remove_all(root);
            std::filesystem::remove_all(outside);
        }
    PrintStall(order, rows);
    std::fflush(stdout);
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--writer") {
        try {
            return RunWriter(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "writer: %s\n", e.what());
            return 1;
        }
    }
    if (argc > 1 && std::string(argv[1]) == "--stall-writer") {
        try {
            return RunStallWriterProcess(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "writer: %s\n", e.what());
            return 1;
        }
    }
    int exitCode = 0;
    const auto options = ParseOptions(argc, argv, exitCode);
    if (!options)
        return exitCode;

    // The layer would choose fanotify for a process with the right: the rows that do not say
    // otherwise measure inotify, as they always did.
    ::setenv("NOLVAR_CHANGE_BACKEND", kDefaultBackend, 1);
    gFanotifySkipped = nolvar::win32::FanotifyUnavailableReason(options->parentDir.c_str());
    if (!gFanotifySkipped.empty()) {
        // A run meant to cover both backends must not pass on inotify alone.
        const char* required = std::getenv("NOLVAR_REQUIRE_FANOTIFY");
        if (required && std::string(required) == "1") {
            std::fprintf(stderr, "fanotify rows cannot run, and NOLVAR_REQUIRE_FANOTIFY=1: %s\n",
                         gFanotifySkipped.c_str());
            return 1;
        }
        std::printf("fanotify rows: skipped, %s\n", gFanotifySkipped.c_str());
    }

    try {
        BenchFolder folder(options->parentDir);
        std::printf("nolvar_bench %s seed=%llu folder=%s console program: %s\n",
                    options->quick ? "(quick)" : "(full)",
                    static_cast<unsigned long long>(options->seed), folder.path().c_str(),
                    options->cliProgram.empty() ? "not run" : options->cliProgram.c_str());
        std::vector<WorkloadRounds> burst;
        std::vector<WorkloadRounds> newdirs;
        std::vector<WorkloadRounds> overflow;
        std::vector<TreeRounds> largestTree;
        if (options->workloads.count("burst"))
            burst = RunWriterWorkload(*options, folder, "burst", options->BurstFiles());
        if (options->workloads.count("newdirs"))
            newdirs = RunWriterWorkload(*options, folder, "newdirs", options->NewFolders());
        if (options->workloads.count("overflow")) {
            if (KernelQueueLimit::Possible())
                overflow = RunWriterWorkload(*options, folder, "overflow", options->BurstFiles(),
                                             options->OverflowQueue());
            else
                std::printf("\noverflow: skipped, shrinking the kernel's event queue needs root\n");
        }
        if (options->workloads.count("bigtree")) {
            RunTree(*options, folder, options->SmallTree());
            largestTree = RunTree(*options, folder, options->LargeTree());
        }
        std::vector<TreeFigures> rootDisk;
        if (options->workloads.count("rootdisk"))
            rootDisk = RunRootDisk(*options);
        std::vector<StallFigures> stall;
        if (options->workloads.count("stall"))
            stall = RunStallWorkload(*options, folder);
        PrintCost(burst, largestTree);

        // Every round counts: a miss in one round is a miss.
        std::size_t missed = 0;
        for (const auto* workload : {&burst, &newdirs, &overflow})
            for (const WorkloadRounds& subject : *workload)
                for (const WorkloadFigures& round : subject)
                    missed += round.Missed();
        for (const TreeRounds& subject : largestTree)
            for (const TreeFigures& round : subject)
                missed += round.found ? 0 : 1;
        for (const TreeFigures& row : rootDisk)
            missed += row.found ? 0 : 1;
        for (const StallFigures& row : stall)
            missed += row.Missed();
        std::printf("\nmissed executables in all workloads: %zu\n", missed);
        return missed == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nolvar_bench: %s\n", e.what());
        return 1;
    }
}
