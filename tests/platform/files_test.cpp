// Opening folders and files, reading, and creating folders.
#include <windows.h>

#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rights.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Root ignores permission bits through CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH; a helper
// thread without them sees permissions as any other user does, and the test process keeps its
// own.
// Runs fn on a thread that honours permission bits; false when that cannot be arranged.
bool RunHonouringPermissions(const std::function<void()>& fn) {
    // The join below makes capturing by reference sound: fn has finished, or was not run at all,
    // before dropped is returned.
    bool dropped = false;
    std::thread([&] {
        dropped = testing_support::HonourPermissionsOnThisThread();
        if (dropped)
            fn();
    }).join();
    return dropped;
}

// The error travels with the handle because the last error belongs to the thread that made the
// call; a GetLastError on the waiting thread would not see it.
struct OpenResult {
    HANDLE handle;
    DWORD error;
};

// Opens on another thread, so that an open that blocks (a FIFO without a writer) fails the
// test instead of hanging it; the FIFO is then opened for writing to release the thread.
OpenResult OpenWithDeadline(const std::string& path, DWORD access, DWORD flags,
                            DWORD disposition = OPEN_EXISTING) {
    // The async policy forces a real thread; a deferred call would only start in get() and the
    // deadline would mean nothing. On Linux a new thread inherits its creator's capabilities, so
    // an open started from RunHonouringPermissions still honours permission bits.
    auto opening = std::async(std::launch::async, [=] {
        HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               disposition, flags, nullptr);
        return OpenResult{h, GetLastError()};
    });
    if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "CreateFileA blocked on " << path;
        // A non-blocking open for writing succeeds only when the FIFO has a reader, and fails at
        // once otherwise, so the rescue cannot hang itself. Once a writer exists, the blocked open
        // for reading returns and get() below can finish.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return opening.get();
}

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY;
// Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The flags decide which error a path
// gives: "missing" is ERROR_PATH_NOT_FOUND when opened with these and ERROR_FILE_NOT_FOUND with
// kFileFlags.
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED;
constexpr DWORD kFileAccess = GENERIC_READ;
constexpr DWORD kFileFlags = FILE_ATTRIBUTE_NORMAL;

// A fresh tree with one entry of each kind the cases name. "missing" and "new" are deliberately
// not made, since cases rely on their absence.
class FilesFixture {
  public:
    FilesFixture() {
        fs::create_directory(dir / "folder");
        writeFile(dir / "file", "MZP");
        fs::create_directory(dir / "denied");
        // Written before its mode drops to 0, because an ordinary user could not open it for
        // writing afterwards.
        writeFile(dir / "denied-file", "MZP");
        ::chmod((dir / "denied").c_str(), 0);
        ::chmod((dir / "denied-file").c_str(), 0);
        ::mkfifo((dir / "fifo").c_str(), 0666);
    }
    // Must stay declared before dir, which is initialised from it; members are built in
    // declaration order.
    TempDir temp;
    const fs::path dir = temp.path();
};

struct OpenCase {
    // Becomes part of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* label;
    const char* path; // relative to the fixture folder; "/dev/null" stays absolute
    DWORD access;
    DWORD flags;
    DWORD error; // ERROR_SUCCESS: the open must succeed
};

class CreateFileTest : public testing::TestWithParam<OpenCase> {};

// The fixture is built with the test's own rights and only the open runs on the restricted thread.
// Descriptors are counted after the fixture exists and again after the thread has ended, so a
// refused open that leaves one behind fails the test just as an unclosed handle does.
TEST_P(CreateFileTest, OpensOrRefusesWithWindowsError) {
    const OpenCase& c = GetParam();
    FilesFixture fixture;
    const std::string path = c.path[0] == '/' ? c.path : (fixture.dir / c.path).string();
    const int fdsBefore = testing_support::openFileDescriptors();
    const bool ran = RunHonouringPermissions([&] {
        const OpenResult r = OpenWithDeadline(path, c.access, c.flags);
        if (c.error == ERROR_SUCCESS) {
            // A failed ASSERT leaves only this lambda; the checks after RunHonouringPermissions
            // still run.
            ASSERT_NE(r.handle, INVALID_HANDLE_VALUE) << "error " << r.error;
            EXPECT_TRUE(CloseHandle(r.handle));
        } else {
            EXPECT_EQ(r.handle, INVALID_HANDLE_VALUE);
            EXPECT_EQ(r.error, c.error);
        }
    });
    if (!ran)
        GTEST_SKIP() << "cannot drop the capabilities that bypass permissions";
    EXPECT_EQ(testing_support::openFileDescriptors(), fdsBefore);
    // A read-only open never creates what it did not find.
    EXPECT_FALSE(fs::exists(fixture.dir / "missing"));
}

// "denied/x" does not exist either, yet access is the expected error: without the right to search
// "denied", the lookup stops before it can tell whether x is there.
INSTANTIATE_TEST_SUITE_P(
    Folders, CreateFileTest,
    testing::Values(
        OpenCase{"folder", "folder", kFolderAccess, kFolderFlags, ERROR_SUCCESS},
        OpenCase{"missing_folder", "missing", kFolderAccess, kFolderFlags, ERROR_PATH_NOT_FOUND},
        OpenCase{"below_a_file", "file/x", kFolderAccess, kFolderFlags, ERROR_PATH_NOT_FOUND},
        OpenCase{"file_as_folder", "file", kFolderAccess, kFolderFlags, ERROR_DIRECTORY},
        OpenCase{"file_with_delimiter", "file/", kFolderAccess, kFolderFlags, ERROR_DIRECTORY},
        OpenCase{"fifo_as_folder", "fifo", kFolderAccess, kFolderFlags, ERROR_DIRECTORY},
        OpenCase{"denied_folder", "denied", kFolderAccess, kFolderFlags, ERROR_ACCESS_DENIED},
        OpenCase{"inside_denied_folder", "denied/x", kFolderAccess, kFolderFlags,
                 ERROR_ACCESS_DENIED}),
    [](const auto& row) { return row.param.label; });

// "missing" lacks just the last part of the path and gives ERROR_FILE_NOT_FOUND, while "missing/x"
// lacks the parent and gives ERROR_PATH_NOT_FOUND. Folders, FIFOs and devices are all refused with
// ERROR_ACCESS_DENIED, and the FIFO must be refused without waiting for a writer.
INSTANTIATE_TEST_SUITE_P(
    Files, CreateFileTest,
    testing::Values(
        OpenCase{"file", "file", kFileAccess, kFileFlags, ERROR_SUCCESS},
        OpenCase{"missing_file", "missing", kFileAccess, kFileFlags, ERROR_FILE_NOT_FOUND},
        OpenCase{"missing_parent", "missing/x", kFileAccess, kFileFlags, ERROR_PATH_NOT_FOUND},
        OpenCase{"folder_as_file", "folder", kFileAccess, kFileFlags, ERROR_ACCESS_DENIED},
        OpenCase{"fifo", "fifo", kFileAccess, kFileFlags, ERROR_ACCESS_DENIED},
        OpenCase{"device", "/dev/null", kFileAccess, kFileFlags, ERROR_ACCESS_DENIED},
        OpenCase{"denied_file", "denied-file", kFileAccess, kFileFlags, ERROR_ACCESS_DENIED}),
    [](const auto& row) { return row.param.label; });

// CREATE_ALWAYS succeeds whether or not the file exists, so the last error is the only sign of
// which happened. CREATE_NEW fails on the same file, with a different code.
TEST(CreateFile, CreatingDispositionsCreateAndReportAnExistingFile) {
    TempDir temp;
    const std::string path = temp / "new";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Checked before CloseHandle, because any further call may replace the last error. Success has
    // to set it to ERROR_SUCCESS, not leave an older value standing.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(path));

    h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);

    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

struct ReadCase {
    const char* label;
    std::string content;
    // The smaller of the content's size and the three bytes asked for.
    DWORD expectedBytes;
};

class ReadFileTest : public testing::TestWithParam<ReadCase> {};

// Windows returns TRUE with fewer bytes at the end of a file; the bytes not read stay as they
// were in the caller's buffer.
TEST_P(ReadFileTest, ReadsUpToThreeBytes) {
    TempDir temp;
    const std::string path = temp / "f";
    writeFile(path, GetParam().content);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The filler shows which bytes the read left alone.
    char buffer[3] = {'#', '#', '#'};
    // No three-byte read can return 99, so a count that was never written shows up.
    DWORD read = 99;
    EXPECT_TRUE(ReadFile(h, buffer, 3, &read, nullptr));
    EXPECT_EQ(read, GetParam().expectedBytes);
    // With "MZ", read is 2 and the buffer must be "MZ" plus one filler, "MZ#". With the longer
    // content, read is 3 and no filler remains.
    const std::string expected = GetParam().content.substr(0, 3) + std::string(3 - read, '#');
    EXPECT_EQ(std::string(buffer, 3), expected);
    // At the end of the file a further read succeeds with nothing.
    if (GetParam().content.size() <= 3) {
        // Up to three bytes of content were used up by the first read. Longer content is left out
        // because its next read would still find data.
        EXPECT_TRUE(ReadFile(h, buffer, 3, &read, nullptr));
        EXPECT_EQ(read, 0u);
    }
    CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadFileTest,
                         testing::Values(ReadCase{"empty", "", 0}, ReadCase{"two_bytes", "MZ", 2},
                                         ReadCase{"exactly_three", "MZP", 3},
                                         ReadCase{"longer", "MZ\x90rest", 3}),
                         [](const auto& row) { return row.param.label; });

TEST(ReadFile, RefusesHandlesThatAreNotOpenFiles) {
    TempDir temp;
    char buffer[3];
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 3, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    HANDLE folder = CreateFileA(temp.path().c_str(), FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    // Only the refusal is checked for an open folder, not its error code.
    EXPECT_FALSE(ReadFile(folder, buffer, 3, &read, nullptr));
    CloseHandle(folder);
    // Nothing is opened since the close, so the old handle value cannot have been given to another
    // object by this test.
    EXPECT_FALSE(ReadFile(folder, buffer, 3, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Testing a file is no use of it: its access time stays as it was. Where the right to keep
// another user's file's time is missing (no CAP_FOWNER), the file is read all the same.
TEST(ReadFile, LeavesTheAccessTimeOfWhatItReads) {
    TempDir temp;
    const fs::path tested = temp.path() / "tested.exe";
    const fs::path control = temp.path() / "control.exe";
    const fs::path theirs = temp.path() / "theirs.exe";
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    // Only the access time is set back; the modification time stays at the write just made. With
    // the access time the older of the two, a relatime mount updates it on the next read too,
    // which the control file depends on.
    const timespec times[2] = {hourAgo, {0, UTIME_OMIT}};
    const auto ReadThrough = [](const fs::path& path) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        char bytes[3] = {};
        DWORD got = 0;
        const bool read = h != INVALID_HANDLE_VALUE && ReadFile(h, bytes, 3, &got, nullptr);
        CloseHandle(h);
        return read && got == 3 && std::string(bytes, 3) == "MZP";
    };
    // A failed stat leaves the zeroed structure, whose time of 0 does not match hourAgo.
    const auto AccessTime = [](const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_atim.tv_sec;
    };
    for (const fs::path& path : {tested, control, theirs}) {
        writeFile(path, "MZP");
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // A plain read shows whether this filesystem keeps access times at all.
    {
        std::ifstream in(control);
        in.get();
    }
    // If the control kept its old time after a plain read, as on a noatime mount, the check on the
    // tested file would pass without proving anything.
    if (AccessTime(control) == hourAgo.tv_sec)
        GTEST_SKIP() << "this filesystem leaves access times alone on every read";

    ASSERT_TRUE(ReadThrough(tested));
    EXPECT_EQ(AccessTime(tested), hourAgo.tv_sec);

    // Giving a file away takes privilege, so an ordinary user's run stops here with the first half
    // already checked.
    if (::chown(theirs.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "no file can be given to another user here";
    bool dropped = false;
    bool read = false;
    // Linux refuses O_NOATIME with EPERM to a caller that neither owns the file nor holds
    // CAP_FOWNER. The capability is dropped on a helper thread so that the test keeps it, and only
    // the content is checked, not the access time.
    std::thread([&] {
        dropped = testing_support::DropCapabilitiesOfThisThread({CAP_FOWNER});
        if (dropped)
            read = ReadThrough(theirs);
    }).join();
    if (!dropped)
        GTEST_SKIP() << "CAP_FOWNER cannot be dropped here";
    EXPECT_TRUE(read) << "another user's file, without the right to keep its access time";
}

struct MkdirCase {
    const char* label;
    const char* path;
    DWORD error;
};

class CreateDirectoryTest : public testing::TestWithParam<MkdirCase> {};

// The last error is read inside the lambda, on the thread that called CreateDirectoryA.
TEST_P(CreateDirectoryTest, CreatesOneLevel) {
    const MkdirCase& c = GetParam();
    FilesFixture fixture;
    const std::string path = (fixture.dir / c.path).string();
    const bool ran = RunHonouringPermissions([&] {
        const BOOL ok = CreateDirectoryA(path.c_str(), nullptr);
        if (c.error == ERROR_SUCCESS) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(fs::is_directory(path));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), c.error);
        }
    });
    if (!ran)
        GTEST_SKIP() << "cannot drop the capabilities that bypass permissions";
}

// An existing file and an existing folder give the same error. "missing/new" must fail and not
// create the parent, and "denied/new" fails because mode 0 grants neither writing nor searching.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateDirectoryTest,
    testing::Values(MkdirCase{"new", "new", ERROR_SUCCESS},
                    MkdirCase{"existing_folder", "folder", ERROR_ALREADY_EXISTS},
                    MkdirCase{"existing_file", "file", ERROR_ALREADY_EXISTS},
                    MkdirCase{"missing_parent", "missing/new", ERROR_PATH_NOT_FOUND},
                    MkdirCase{"below_a_file", "file/new", ERROR_PATH_NOT_FOUND},
                    MkdirCase{"denied_parent", "denied/new", ERROR_ACCESS_DENIED}),
    [](const auto& row) { return row.param.label; });

} // namespace
