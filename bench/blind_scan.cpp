// What scanning a tree on a FUSE mount costs, and how soon a file written behind the mount is
// reported: nolvar_blind_bench [--quick] [--files N] [--interval SECONDS] [--dir DIR].
// Needs root (it makes a mount namespace of its own), /dev/fuse and bindfs.
#include <windows.h>

#include "platform/posix/changes/folder_listing.h"
#include "platform/posix/changes/realtime_clock.h"
#include "platform/posix/changes/scan_settings.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nolvar::win32::ListingRule;
using nolvar::win32::TreeListing;
using nolvar::win32::UniqueFd;

double Seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Clock(clockid_t id) {
    timespec t{};
    ::clock_gettime(id, &t);
    return Seconds(t);
}

// The processor time a process has used, from /proc (user and system, in seconds).
double ProcessCpu(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        fields.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    // utime and stime are the 14th and 15th fields; fields[0] is the 3rd.
    if (fields.size() < 13)
        return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

std::string WhyNot() {
    if (::geteuid() != 0)
        return "it needs root to make a mount namespace";
    const UniqueFd fuse(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
    if (!fuse)
        return "/dev/fuse cannot be opened";
    if (::access("/usr/bin/bindfs", X_OK) != 0)
        return "bindfs is not installed (scripts/deps.sh)";
    return {};
}

void WriteExecutable(const std::string& path) {
    std::ofstream(path, std::ios::binary) << std::string("MZ\x90\0\3\0\0\0", 8);
}

// One scan as the change layer runs it: every entry looked at, with the filesystem asked for
// its status, in pieces of 1,024 entries.
void ScanOnce(const std::string& mount, pid_t daemon, int round) {
    const UniqueFd root(::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    ::fstat(root.get(), &st);
    const double wall0 = Clock(CLOCK_MONOTONIC);
    const double cpu0 = Clock(CLOCK_THREAD_CPUTIME_ID);
    const double daemon0 = ProcessCpu(daemon);
    TreeListing listing(root.get(), st.st_dev, "",
                        ListingRule{nolvar::win32::RealtimeNowNs(), true}, true);
    std::vector<nolvar::win32::FoundEntry> found;
    std::size_t pieces = 0;
    while (!listing.Next(4096, found, 1024))
        ++pieces;
    const double wall = Clock(CLOCK_MONOTONIC) - wall0;
    const double cpu = Clock(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double daemonCpu = ProcessCpu(daemon) - daemon0;
    std::printf("scan %d: wall %.3f s, cpu %.3f s (scanner) + %.3f s (bindfs), %zu pieces\n", round,
                wall, cpu, daemonCpu, pieces + 1);
}

// Watches the mount through the layer's calls and records when each name is reported.
class Reports {
  public:
    explicit Reports(const std::string& mount) {
        folder_ =
            CreateFileA(mount.c_str(), FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        port_ = CreateIoCompletionPort(folder_, nullptr, 1, 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~Reports() {
        stop_ = true;
        thread_.join();
        CloseHandle(folder_);
        CloseHandle(port_);
    }
    std::map<std::string, double> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    void Run() {
        alignas(DWORD) static unsigned char buffer[65536];
        OVERLAPPED overlapped{};
        while (!stop_) {
            std::memset(buffer, 0, sizeof buffer);
            DWORD bytes = 0;
            ReadDirectoryChangesW(folder_, buffer, sizeof buffer, TRUE,
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME,
                                  &bytes, &overlapped, nullptr);
            ULONG_PTR key = 0;
            LPOVERLAPPED done = nullptr;
            while (!stop_ && !GetQueuedCompletionStatus(port_, &bytes, &key, &done, 100) &&
                   done == nullptr) {
            }
            const double now = Clock(CLOCK_MONOTONIC);
            for (std::size_t at = 0; bytes > 0 && at < bytes;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
                std::string name;
                for (DWORD i = 0; i < info->FileNameLength / 2; ++i)
                    name += static_cast<char>(info->FileName[i]);
                {
                    std::lock_guard lock(mutex_);
                    seen_.emplace(name, now);
                }
                if (info->NextEntryOffset == 0)
                    break;
                at += info->NextEntryOffset;
            }
        }
    }

    HANDLE folder_ = INVALID_HANDLE_VALUE;
    HANDLE port_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, double> seen_;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    long files = 100000;
    long interval = 2;
    std::string dir = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick")
            quick = true;
        else if (arg == "--files" && i + 1 < argc)
            files = std::atol(argv[++i]);
        else if (arg == "--interval" && i + 1 < argc)
            interval = std::atol(argv[++i]);
        else if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
    }
    if (quick)
        files = std::min(files, 2000L);
    if (const std::string why = WhyNot(); !why.empty()) {
        std::printf("blind scan: skipped: %s\n", why.c_str());
        return 0;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        std::printf("blind scan: skipped: no mount namespace: %s\n", std::strerror(errno));
        return 0;
    }
    const fs::path base = fs::path(dir) / ("nolvar-blind-" + std::to_string(::getpid()));
    const std::string back = base / "back";
    const std::string mount = base / "mnt";
    fs::create_directories(back);
    fs::create_directories(mount);
    for (long i = 0; i < files; ++i) {
        const fs::path folder = fs::path(back) / ("d" + std::to_string(i / 1000));
        if (i % 1000 == 0)
            fs::create_directories(folder);
        std::ofstream(folder / ("f" + std::to_string(i)));
    }
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::execl("/usr/bin/bindfs", "bindfs", "-f", back.c_str(), mount.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 500; ++i) {
        struct statfs sfs {};
        if (::statfs(mount.c_str(), &sfs) == 0 && sfs.f_type == FUSE_SUPER_MAGIC)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("blind scan: %ld files in %ld folders on bindfs\n", files, (files + 999) / 1000);
    for (int round = 1; round <= (quick ? 1 : 3); ++round)
        ScanOnce(mount, daemon, round);

    // Detection delay of files written behind the mount at random moments.
    const int samples = quick ? 2 : 20;
    nolvar::win32::SetScanInterval(interval);
    std::vector<double> delays;
    {
        Reports reports(mount);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> gap(0.0, static_cast<double>(interval) * 0.6);
        std::vector<std::pair<std::string, double>> written;
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::duration<double>(gap(random)));
            const std::string name = "d0/late" + std::to_string(i) + ".exe";
            WriteExecutable(back + "/" + name);
            written.emplace_back(name, Clock(CLOCK_MONOTONIC));
        }
        const double deadline = Clock(CLOCK_MONOTONIC) + static_cast<double>(interval) + 30;
        const auto allSeen = [&] {
            const auto seen = reports.Seen();
            return std::all_of(written.begin(), written.end(),
                               [&seen](const auto& w) { return seen.count(w.first) != 0; });
        };
        while (Clock(CLOCK_MONOTONIC) < deadline && !allSeen())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto seen = reports.Seen();
        for (const auto& [name, at] : written) {
            const auto it = seen.find(name);
            if (it != seen.end())
                delays.push_back(it->second - at);
        }
        std::printf("delay: %zu of %zu found", delays.size(), written.size());
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty())
        std::printf(", interval %ld s: p50 %.2f s, max %.2f s\n", interval,
                    delays[delays.size() / 2], delays.back());
    else
        std::printf("\n");
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    fs::remove_all(base);
    return delays.size() == static_cast<std::size_t>(samples) ? 0 : 1;
}
