// Which backend serves a folder handle: fanotify for a thread that may mark the filesystem,
// inotify otherwise, unless NOLVAR_CHANGE_BACKEND forces one.
#include <windows.h>

#include "platform/posix/changes/change_backend.h"
#include "tests/platform/change_backends.h"
#include "tests/support/fanotify_required.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rights.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

using namespace nolvar::win32;
using testing_support::TempDir;

namespace {

struct SelectionCase {
    const char* label;
    const char* environment; // nullptr: unset
    bool withRight;
    std::optional<ChangeBackend> serving; // nothing: the first request fails
    // Compared only when serving is empty; the rows that expect a backend leave it 0.
    DWORD error;
};

class BackendSelectionTest : public testing::TestWithParam<SelectionCase> {
  protected:
    // The environment belongs to the whole process, and a row with a null environment sets nothing
    // itself, so a value left by an earlier row would decide its backend. TearDown also runs after
    // a failed assertion or a skip.
    void TearDown() override { ::unsetenv("NOLVAR_CHANGE_BACKEND"); }
};

TEST_P(BackendSelectionTest, FollowsTheRightAndTheEnvironment) {
    const SelectionCase& c = GetParam();
    // Only rows that expect fanotify to serve are skipped. The row that forces it without the
    // right expects a refusal and runs regardless.
    if (c.withRight && c.serving == ChangeBackend::Fanotify)
        if (const std::string reason = FanotifySkipReason(); !reason.empty()) {
            testing_support::FailWhereFanotifyIsRequired(reason);
            GTEST_SKIP() << reason;
        }
    if (c.environment)
        ::setenv("NOLVAR_CHANGE_BACKEND", c.environment, 1);
    TempDir temp;
    // The 7 shares reading, writing and deleting (1 + 2 + 4). Backup semantics are what lets
    // CreateFileA open a folder.
    HANDLE folder = CreateFileA(temp.path().c_str(), FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    HANDLE port = CreateIoCompletionPort(folder, nullptr, 1, 0);
    // An accepted request stays pending after the call returns, so its buffer must outlast the
    // thread that made it. ReadDirectoryChangesW also requires DWORD alignment.
    alignas(DWORD) static unsigned char buffer[4096];
    OVERLAPPED ov{};
    BOOL ok = FALSE;
    DWORD error = ERROR_SUCCESS;
    bool dropped = true;
    // Linux keeps capabilities per thread, so the drop ends with this one. The join comes at once,
    // which lets the locals be shared without a lock.
    std::thread([&] {
        if (!c.withRight)
            // The request made on this thread is refused the filesystem mark, and the test
            // process keeps its right.
            dropped = testing_support::DropCapabilitiesOfThisThread({CAP_SYS_ADMIN});
        if (!dropped)
            return;
        DWORD bytes = 0;
        ok = ReadDirectoryChangesW(folder, buffer, sizeof buffer, TRUE,
                                   FILE_NOTIFY_CHANGE_LAST_WRITE, &bytes, &ov, nullptr);
        // The last error is kept per thread and has to be read before this one ends.
        error = GetLastError();
    }).join();
    struct stat st {};
    ASSERT_EQ(::stat(temp.path().c_str(), &st), 0);
    // The serving backend is looked up by the folder's device and inode while its handle is still
    // open. Both handles are then closed ahead of the remaining checks, so a failure there leaves
    // neither open.
    const auto serving = ChangeBackendServing(st.st_dev, st.st_ino);
    CloseHandle(folder);
    CloseHandle(port);
    ASSERT_TRUE(dropped) << "cannot drop the right on a thread";
    // A forced backend must not fall back to the other: the request itself fails with the row's
    // error, and the lookup result is not examined.
    if (!c.serving) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        return;
    }
    ASSERT_TRUE(ok) << "error " << error;
    ASSERT_TRUE(serving.has_value());
    // Comparing names makes a failure print readable text, and the std::string makes it a
    // comparison of contents.
    EXPECT_EQ(ChangeBackendName(*serving), std::string(ChangeBackendName(*c.serving)));
}

// The two rows without the right differ only in the variable: "auto" settles for inotify, while
// "fanotify" is refused with access denied.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackendSelectionTest,
    testing::Values(
        SelectionCase{"UnsetWithTheRight", nullptr, true, ChangeBackend::Fanotify, 0},
        SelectionCase{"AutoWithoutTheRight", "auto", false, ChangeBackend::Inotify, 0},
        SelectionCase{"InotifyForcedWithTheRight", "inotify", true, ChangeBackend::Inotify, 0},
        SelectionCase{"FanotifyForcedWithTheRight", "fanotify", true, ChangeBackend::Fanotify, 0},
        SelectionCase{"FanotifyForcedWithoutTheRight", "fanotify", false, std::nullopt,
                      ERROR_ACCESS_DENIED}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
