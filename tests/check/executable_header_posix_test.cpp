// The executable-header test on what only POSIX systems have: FIFOs, permission bits that bind
// a process without capabilities, and paths of any length.

#include "check/executable_header.h"

#include "tests/support/deep_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using testing_support::DeepPath;
using testing_support::FoldersForLength;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(HasExecutableHeader, AFifoIsNotListedAndDoesNotBlock) {
    TempDir temp;
    const std::string fifo = temp / "pipe.exe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    bool listed = true;
    std::thread tester([&] {
        listed = HasExecutableHeader(fifo);
        done.store(true);
    });
    const bool returned = testing_support::waitUntil([&] { return done.load(); });
    if (!returned) {
        // Feed the blocked tester a header so that the test fails instead of hanging.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            [[maybe_unused]] const auto n = write(writer, "MZP", 3);
            close(writer);
        }
    }
    tester.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(listed);
}

// Drops every capability of the calling process, so that file permissions bind it even when
// it runs as root.
static bool DropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(HasExecutableHeader, AnUnreadableFileIsNotListed) {
    TempDir temp;
    const std::string path = temp / "locked.exe";
    writeFile(path, "MZP");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // In a child without capabilities: the test runs as root on CI machines.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!DropCapabilities())
            ::_exit(2);
        ::_exit(HasExecutableHeader(path) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot drop capabilities";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable file was listed";
}

TEST(HasExecutableHeader, PathsLongerThanTheOldNameLimitAreTested) {
    TempDir temp;
    std::filesystem::path folder = temp.path();
    while (folder.string().size() < 400)
        folder /= std::string(60, 'd');
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "long.exe").string();
    writeFile(path, "MZ\x90");
    ASSERT_GT(path.size(), 259u);
    EXPECT_TRUE(HasExecutableHeader(path));
}

// The test the watchers make, by a folder and a name below it: any depth is reached, and no
// link below the folder leads the test anywhere.
struct BelowCase {
    const char* label;
    std::size_t lengthBelowRoot; // of the executable's path below the watched folder
};

class TestedBelowTheWatchedFolder : public testing::TestWithParam<BelowCase> {};

TEST_P(TestedBelowTheWatchedFolder, AnExecutableSavedThereIsListed) {
    TempDir temp;
    const DeepPath deep(temp.path(), FoldersForLength(GetParam().lengthBelowRoot, 200, "setup.exe"),
                        "setup.exe", "MZ\x90");
    ASSERT_EQ(deep.Relative().size(), GetParam().lengthBelowRoot);
    EXPECT_TRUE(HasExecutableHeaderBelow(temp.dir(), deep.Relative()));
    EXPECT_FALSE(HasExecutableHeaderBelow(temp.dir(), deep.Relative() + "-gone"));
}

INSTANTIATE_TEST_SUITE_P(Depths, TestedBelowTheWatchedFolder,
                         testing::Values(BelowCase{"TheLongestNameTheOldBufferTook", 2042},
                                         BelowCase{"OneByteLonger", 2043},
                                         BelowCase{"JustBelowThePathLimit", PATH_MAX - 1},
                                         BelowCase{"DeeperThanThePathLimit", PATH_MAX + 500}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(HasExecutableHeaderBelow, NothingIsTestedThroughASymbolicLinkInTheTree) {
    TempDir temp;
    std::filesystem::create_directories(temp.path() / "w" / "in");
    std::filesystem::create_directories(temp.path() / "outside");
    writeFile(temp.path() / "outside" / "tool.exe", "MZP");
    writeFile(temp.path() / "w" / "in" / "real.exe", "MZP");
    std::filesystem::create_symlink(temp.path() / "outside" / "tool.exe",
                                    temp.path() / "w" / "to-tool.exe");
    std::filesystem::create_symlink(temp.path() / "outside", temp.path() / "w" / "to-outside");
    std::filesystem::create_symlink("in", temp.path() / "w" / "to-in");
    const std::string w = temp / "w/";
    EXPECT_FALSE(HasExecutableHeaderBelow(w, "to-tool.exe"));
    EXPECT_FALSE(HasExecutableHeaderBelow(w, "to-outside/tool.exe"));
    EXPECT_FALSE(HasExecutableHeaderBelow(w, "to-in/real.exe")); // even one within the tree
    EXPECT_TRUE(HasExecutableHeaderBelow(w, "in/real.exe"));
    // The watched folder is taken as the user named it, link or not.
    std::filesystem::create_symlink(temp.path() / "w", temp.path() / "w-link");
    EXPECT_TRUE(HasExecutableHeaderBelow(temp / "w-link/", "in/real.exe"));
}

TEST(HasExecutableHeaderBelow, AFifoOrFolderIsNotListedAndDoesNotBlock) {
    TempDir temp;
    ASSERT_EQ(mkfifo((temp / "pipe.exe").c_str(), 0600), 0);
    std::filesystem::create_directories(temp.path() / "folder.exe");
    EXPECT_FALSE(HasExecutableHeaderBelow(temp.dir(), "pipe.exe"));
    EXPECT_FALSE(HasExecutableHeaderBelow(temp.dir(), "folder.exe"));
    EXPECT_FALSE(HasExecutableHeaderBelow(temp.dir(), ""));
}
