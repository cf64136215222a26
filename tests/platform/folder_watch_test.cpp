/*
 * Checks that AddWatchOn watches the folder behind an open descriptor, even when its path has
 * since been given to another folder, and that the process's working folder stays put. A helper
 * thread arranges its own state, opens the folder, swaps the paths and adds the watch. Once it has
 * ended, the test writes a file into each folder and reads the queued events.
 */
#include "platform/posix/inotify/folder_watch.h"

#include "platform/posix/unique_fd.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rights.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace nolvar::win32;
using testing_support::TempDir;

namespace {

// Needs a non-blocking descriptor: the loop ends when read fails on the empty queue, where a
// blocking one would wait.
std::vector<std::string> NamesWrittenIn(int inotifyFd, int wd) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(inotifyFd, buffer, sizeof buffer)) > 0)
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->wd == wd && (event->mask & IN_CLOSE_WRITE))
                names.emplace_back(event->name);
            // Events vary in size; len counts the name with its zero padding.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return names;
}

struct HeldFolderCase {
    const char* label;
    bool ownWorkingFolder;
    mode_t mode;            // of the folder held open
    bool honourPermissions; // false: as root, who may enter any folder
};

class AddWatchOnTest : public testing::TestWithParam<HeldFolderCase> {};

TEST_P(AddWatchOnTest, WatchesTheFolderHeldOpenAndLeavesTheProcessWhereItWas) {
    const HeldFolderCase& c = GetParam();
    TempDir temp;
    ASSERT_EQ(::mkdir((temp / "held").c_str(), c.mode), 0);
    const auto workingFolder = std::filesystem::current_path();
    UniqueFd inotifyFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    int wd = -1;
    bool ready = true;
    // Rights dropped here end with the thread, so the writes below keep the test's own.
    std::thread([&] {
        if (c.ownWorkingFolder)
            ready = TakeOwnWorkingFolder();
        if (c.honourPermissions)
            ready = ready && testing_support::HonourPermissionsOnThisThread();
        // Opened after the rights are dropped, so mode 0444 lets the folder be read but not
        // entered.
        const UniqueFd held(::open((temp / "held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!ready || !held)
            return;
        // The path now leads to another folder; the watch must not follow it there.
        std::filesystem::rename(temp / "held", temp / "moved");
        std::filesystem::create_directory(temp / "held");
        wd = AddWatchOn(inotifyFd.get(), held.get(), IN_CLOSE_WRITE);
    }).join();
    ASSERT_TRUE(ready) << "the thread's working folder or rights could not be arranged";
    ASSERT_GE(wd, 0);
    testing_support::writeFile(temp / "held/at-the-old-path", "x");
    ::chmod((temp / "moved").c_str(), 0755);
    testing_support::writeFile(temp / "moved/in-the-held-folder", "x");

    // The single name proves both halves: the held folder reported its file, and the folder now at
    // the old path reported nothing.
    EXPECT_EQ(NamesWrittenIn(inotifyFd.get(), wd), std::vector<std::string>{"in-the-held-folder"});
    EXPECT_EQ(std::filesystem::current_path(), workingFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddWatchOnTest,
    testing::Values(HeldFolderCase{"shared_working_folder", false, 0755, false},
                    HeldFolderCase{"own_working_folder", true, 0755, false},
                    // Listing a folder needs reading it, changing into it needs entering it.
                    HeldFolderCase{"own_working_folder_held_folder_not_enterable", true, 0444,
                                   true}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
