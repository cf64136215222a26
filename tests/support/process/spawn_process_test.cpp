// The spawn routine the tests and the benchmark start their programs with: where the child's
// output goes, what a failed start leaves behind, and the signal state the child starts in.
#include "tests/support/process/spawn_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using process_support::Sink;
using process_support::Spawn;
using process_support::Spawned;
using process_support::WaitForExit;
using testing_support::TempDir;

const std::string kShell = "/bin/sh";

/// Reads fd to its end and closes it.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

std::size_t OpenDescriptors() {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

struct RouteCase {
    const char* name;
    bool outToFile; ///< standard output to a descriptor the test owns, else a pipe
    bool mergeErr;  ///< standard error into standard output, else a pipe
    std::string expectedOut;
    std::string expectedErr;
};

class SpawnRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(SpawnRouteTest, SendsEachStreamWhereAsked) {
    const RouteCase& c = GetParam();
    TempDir dir;
    const std::string file = dir / "out.txt";
    const int fileFd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fileFd, 0);
    const Sink out = c.outToFile ? Sink::Descriptor(fileFd) : Sink::Pipe();
    const Sink err = c.mergeErr ? Sink::SameAsStdout() : Sink::Pipe();

    const Spawned child = Spawn(kShell, {"-c", "echo out; echo err >&2; echo more"}, out, err);
    ::close(fileFd);
    EXPECT_EQ(c.outToFile, child.stdoutFd < 0);
    EXPECT_EQ(c.mergeErr, child.stderrFd < 0);
    const std::string errText = child.stderrFd >= 0 ? ReadAll(child.stderrFd) : "";
    std::string outText = child.stdoutFd >= 0 ? ReadAll(child.stdoutFd) : "";
    const int status = WaitForExit(child.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (c.outToFile) {
        std::ifstream in(file);
        std::ostringstream whole;
        whole << in.rdbuf();
        outText = whole.str();
    }
    EXPECT_EQ(outText, c.expectedOut);
    EXPECT_EQ(errText, c.expectedErr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnRouteTest,
    ::testing::Values(RouteCase{"TwoPipes", false, false, "out\nmore\n", "err\n"},
                      RouteCase{"MergedInOrder", false, true, "out\nerr\nmore\n", ""},
                      RouteCase{"OutToDescriptor", true, false, "out\nmore\n", "err\n"},
                      RouteCase{"BothToDescriptor", true, true, "out\nerr\nmore\n", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SpawnTest, FailedStartThrowsAndLeavesNoDescriptorOpen) {
    const std::size_t before = OpenDescriptors();
    EXPECT_THROW(Spawn("/nonexistent/program", {}, Sink::Pipe(), Sink::Pipe()), std::system_error);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SpawnTest, ChildGetsDefaultSignalsWhateverTheParentSetUp) {
    // A shell cannot undo a signal ignored when it started, so it dies of its own SIGTERM only
    // if the spawn reset it; a blocked SIGINT would likewise hold back the second kill.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    sigset_t blockInt, oldMask;
    sigemptyset(&blockInt);
    sigaddset(&blockInt, SIGINT);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blockInt, &oldMask), 0);

    const Spawned term = Spawn(kShell, {"-c", "kill -TERM $$; exit 3"});
    const Spawned interrupt = Spawn(kShell, {"-c", "kill -INT $$; exit 3"});

    ::sigaction(SIGTERM, &previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    const int termStatus = WaitForExit(term.pid);
    const int intStatus = WaitForExit(interrupt.pid);
    EXPECT_TRUE(WIFSIGNALED(termStatus) && WTERMSIG(termStatus) == SIGTERM) << termStatus;
    EXPECT_TRUE(WIFSIGNALED(intStatus) && WTERMSIG(intStatus) == SIGINT) << intStatus;
}

} // namespace
