// The executable-header test on real files.

#include "check/executable_header.h"

#include "rtl/system_io.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::TempDir;
using testing_support::writeFile;

namespace {

struct HeaderCase {
    const char* name;
    std::string bytes;
    bool listed;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

using namespace std::string_literals;

} // namespace

class HeaderBytes : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBytes, OnlyMZFollowedBy90OrPIsListed) {
    TempDir temp;
    const std::string path = temp / "file";
    writeFile(path, GetParam().bytes);
    EXPECT_EQ(HasExecutableHeader(path), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBytes,
    testing::Values(HeaderCase{"MZ90", "MZ\x90 rest of an image"s, true},
                    HeaderCase{"MZP", "MZP rest"s, true},
                    HeaderCase{"ExactlyThreeBytes", "MZ\x90"s, true},
                    HeaderCase{"MZ00", "MZ\0\x90"s, false}, HeaderCase{"MZK", "MZK"s, false},
                    HeaderCase{"MZLowerP", "MZp"s, false}, HeaderCase{"ZM", "ZM\x90"s, false},
                    HeaderCase{"LowerMZ", "mz\x90"s, false},
                    HeaderCase{"SecondByteFirst", "Z\x90"s, false}, HeaderCase{"Empty", ""s, false},
                    HeaderCase{"OneByte", "M"s, false}, HeaderCase{"TwoBytes", "MZ"s, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HasExecutableHeader, AShortFileAfterAHitNeverReusesItsBytes) {
    TempDir temp;
    writeFile(temp / "hit.exe", "MZP");
    writeFile(temp / "short.exe", "MZ");
    writeFile(temp / "one.exe", "M");
    EXPECT_TRUE(HasExecutableHeader(temp / "hit.exe"));
    EXPECT_FALSE(HasExecutableHeader(temp / "short.exe"));
    EXPECT_TRUE(HasExecutableHeader(temp / "hit.exe"));
    EXPECT_FALSE(HasExecutableHeader(temp / "one.exe"));
}

TEST(HasExecutableHeader, WhatCannotBeOpenedAsAFileIsNotListedAndNotCreated) {
    TempDir temp;
    std::filesystem::create_directory(temp / "folder.exe");
    EXPECT_FALSE(HasExecutableHeader(temp / "folder.exe"));
    EXPECT_FALSE(HasExecutableHeader(temp.dir())); // the empty notification's path
    EXPECT_FALSE(HasExecutableHeader(temp / "missing.exe"));
    EXPECT_FALSE(std::filesystem::exists(temp / "missing.exe"));
    EXPECT_FALSE(HasExecutableHeader(""));
}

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

TEST(HasExecutableHeader, AnEarlierFailureOnTheThreadDoesNotSpoilAHit) {
    TempDir temp;
    writeFile(temp / "hit.exe", "MZP");
    TUntypedFile closed;
    CloseFile(closed); // leaves a status that nobody read
    EXPECT_TRUE(HasExecutableHeader(temp / "hit.exe"));
}

TEST(HasExecutableHeader, LeavesNoDescriptorOpenOnAnyPath) {
    TempDir temp;
    writeFile(temp / "hit.exe", "MZP");
    writeFile(temp / "short.exe", "M");
    writeFile(temp / "plain.txt", "plain");
    const int before = testing_support::openFileDescriptors();
    for (const char* name : {"hit.exe", "short.exe", "plain.txt", "missing"})
        HasExecutableHeader(temp / name);
    EXPECT_EQ(testing_support::openFileDescriptors(), before);
}
