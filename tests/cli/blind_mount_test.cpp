// The console program on a FUSE mount made for the test in a mount namespace of its own: what
// is written into the folder behind the mount reaches no notification and is found by the
// scans, what is written through the mount comes at once.
#include "tests/cli/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::countLines;
using testing_support::TempDir;

const std::string kProgram = NOLVAR_WATCH_PATH;
const std::string kExecutable("MZ\x90\0\3\0\0\0", 8);
constexpr int kIntervalSeconds = 3;

// Mounts the backing folder on the mount point with bindfs in the foreground (its process id
// goes to the pid file, so that the test ends it; it keeps none of the test's pipes open, so
// that they end with the watcher), waits for the mount, then becomes the
// watcher, run as $6 says (nothing: as this process is): the mount lives in this process's
// namespace only.
const char* const kScript = R"(
bindfs -f "$1" "$2" </dev/null >/dev/null 2>&1 & echo $! > "$5"
i=0
while ! mountpoint -q "$2"; do
  i=$((i + 1)); [ $i -gt 500 ] && { echo "no mount" >&2; exit 3; }
  sleep 0.01
done
exec $6 "$3" --scan-interval "$4" "$2"
)";

std::string WhyNoFuseMount() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "/dev/fuse cannot be opened here";
    ::close(fd);
    if (::access("/usr/bin/bindfs", X_OK) != 0)
        return "bindfs is not installed (scripts/deps.sh installs it)";
    if (std::system("/usr/bin/unshare -m true 2>/dev/null") != 0)
        return "this process may not make a mount namespace";
    return {};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class BlindMountTest : public ::testing::Test {
  protected:
    // How the watcher runs: as this process, unless a fixture says otherwise.
    virtual std::string RunAs() const { return {}; }

    void SetUp() override {
        const std::string why = WhyNoFuseMount();
        if (!why.empty())
            GTEST_SKIP() << why;
        fs::create_directories(back_);
        fs::create_directories(mount_);
        child_.emplace("/usr/bin/unshare",
                       std::vector<std::string>{
                           "-m", "--propagation", "private", "sh", "-c", kScript, "sh", back_,
                           mount_, kProgram, std::to_string(kIntervalSeconds), pidFile_, RunAs()});
        ASSERT_TRUE(child_->readUntil([this] { return Has("watching " + mount_); }))
            << child_->err();
        // Reached through the watcher's own root, a path crosses the mounts of its namespace.
        through_ = "/proc/" + std::to_string(child_->pid()) + "/root" + mount_;
    }

    void TearDown() override {
        if (!child_)
            return;
        child_->sendSignal(SIGTERM);
        child_->waitExit();
        if (const pid_t bindfs = Bindfs(); bindfs > 0) {
            ::kill(bindfs, SIGCONT);
            ::kill(bindfs, SIGTERM);
        }
    }

    bool Has(const std::string& line) const { return countLines(child_->err(), line) > 0; }

    std::string ScanningWarning() const {
        return "nolvar-watch: " + mount_ +
               ": not all of it is watched: Its filesystem does not report changes made by "
               "other machines or through the backing store: they are found by scanning, every " +
               std::to_string(kIntervalSeconds) + " seconds";
    }

    pid_t Bindfs() const {
        std::ifstream pidFile(pidFile_);
        pid_t pid = 0;
        pidFile >> pid;
        return pid;
    }

    /// Waits until path is reported; how long that took, or nullopt when it never came.
    std::optional<std::chrono::milliseconds> ReportedWithin(const std::string& path,
                                                            std::chrono::milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        if (!child_->readUntil([&] { return countLines(child_->out(), path) > 0; }, limit))
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    TempDir root_;
    const std::string back_ = root_ / "back";
    const std::string mount_ = root_ / "mnt";
    const std::string pidFile_ = root_ / "bindfs.pid";
    std::string through_;
    std::optional<ChildProcess> child_;
};

TEST_F(BlindMountTest, WarnsOnceAndFindsWhatIsWrittenBehindTheMount) {
    // The scanner starts with the watch, so no scan can come before an interval has passed:
    // a report sooner than that came from the kernel.
    WriteFile(through_ + "/through.exe", kExecutable);
    const auto atOnce = ReportedWithin(mount_ + "/through.exe", 2s);
    ASSERT_TRUE(atOnce) << child_->out() << child_->err();
    // Its writing and its closing may each be a line; the scans add none.
    child_->readUntil([] { return false; }, 300ms);
    const int throughLines = countLines(child_->out(), mount_ + "/through.exe");

    WriteFile(back_ + "/behind.exe", kExecutable);
    const auto scanned = ReportedWithin(mount_ + "/behind.exe", kIntervalSeconds * 1s + 3s);
    ASSERT_TRUE(scanned) << "a file written behind the mount was not found";

    // Just after a scan: both writes come before the next one.
    WriteFile(back_ + "/twice.exe", kExecutable);
    std::this_thread::sleep_for(100ms);
    WriteFile(back_ + "/twice.exe", kExecutable + "more");
    ASSERT_TRUE(ReportedWithin(mount_ + "/twice.exe", kIntervalSeconds * 1s + 3s));
    // Two more scans pass without finding it changed again.
    child_->readUntil([] { return false; }, kIntervalSeconds * 2s + 500ms);
    EXPECT_EQ(countLines(child_->out(), mount_ + "/twice.exe"), 1) << child_->out();
    EXPECT_EQ(countLines(child_->out(), mount_ + "/behind.exe"), 1) << child_->out();
    EXPECT_EQ(countLines(child_->out(), mount_ + "/through.exe"), throughLines) << child_->out();

    EXPECT_EQ(countLines(child_->err(), ScanningWarning()), 1) << child_->err();
}

// A stopped bindfs leaves the scan waiting in the kernel, as a server that stopped answering
// would: the user is told, the watch goes on, and once it answers again the scans find what
// was written behind the mount meanwhile.
TEST_F(BlindMountTest, SaysSoWhenTheFilesystemStopsAnswering) {
    // Once the program has said all it says at the start: it looks at the folder for that.
    ASSERT_TRUE(child_->readUntil([this] { return Has(ScanningWarning()); })) << child_->err();
    const pid_t bindfs = Bindfs();
    ASSERT_GT(bindfs, 0);
    ASSERT_EQ(::kill(bindfs, SIGSTOP), 0);
    WriteFile(back_ + "/meanwhile.exe", kExecutable);
    const std::string stalled =
        "nolvar-watch: " + mount_ +
        ": not all of it is watched: Its filesystem has not answered a scan for 15 seconds: "
        "changes made by other machines or through the backing store are not found until it "
        "does";
    EXPECT_TRUE(child_->readUntil([&] { return Has(stalled); }, kIntervalSeconds * 1s + 20s))
        << child_->err();
    ASSERT_EQ(::kill(bindfs, SIGCONT), 0);
    EXPECT_TRUE(ReportedWithin(mount_ + "/meanwhile.exe", kIntervalSeconds * 1s + 5s))
        << child_->out();
}

// Run as an ordinary user would be: a private folder of another user made behind the mount
// raises no notification, so the scan is what meets it, and it is named as arming names one.
class BlindMountWithoutRightsTest : public BlindMountTest {
  protected:
    std::string RunAs() const override {
        return "/usr/bin/setpriv --inh-caps=-all --bounding-set=-all --";
    }
};

TEST_F(BlindMountWithoutRightsTest, NamesAPrivateFolderTheScanMeets) {
    ASSERT_TRUE(child_->readUntil([this] { return Has(ScanningWarning()); })) << child_->err();
    fs::create_directories(back_ + "/private");
    ASSERT_EQ(::chown((back_ + "/private").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((back_ + "/private").c_str(), 0700), 0);
    const std::string named = "nolvar-watch: " + mount_ + "/private: not watched: Access is denied";
    EXPECT_TRUE(child_->readUntil([&] { return Has(named); }, kIntervalSeconds * 1s + 5s))
        << child_->err();
    // The scans after it meet it again and say nothing more.
    child_->readUntil([] { return false; }, kIntervalSeconds * 1s + 500ms);
    EXPECT_EQ(countLines(child_->err(), named), 1) << child_->err();
}

} // namespace
