// The run-time's file routines on a real filesystem, each test in a fresh folder.

#include "rtl/file_routines.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The bytes are copied through the stream buffer in binary mode, so they arrive unchanged. A file
// that can't be opened yields "" instead of an error, so only a match with non-empty text also
// proves that the file exists.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// symlink_status looks at the name itself, so a link would report its own mode and not its
// target's. The mask keeps just the nine read, write and execute bits.
fs::perms PermissionsOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

/// What stands at the name FileOpen is given.
enum class Before { Nothing, RegularFile, LinkToFile, DanglingLink };

// One row of the table: the situation to prepare, the mode to open with and the outcome. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct OpenCase {
    const char* name;
    TFileOpen how;
    Before before;
    std::errc expected; ///< std::errc{} for success
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages;
// otherwise it would dump the bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

// Sets up the folder for one row. "target" is written in every case, even where no link leads to
// it, so the test can check afterwards that it still holds "old".
void Prepare(const TempDir& temp, Before before) {
    writeFile(temp / "target", "old");
    switch (before) {
    case Before::Nothing:
        break;
    case Before::RegularFile:
        writeFile(temp / "name", "old");
        break;
    case Before::LinkToFile:
        fs::create_symlink(temp / "target", temp / "name");
        break;
    // "missing" is never created, so the link occupies "name" while nothing stands behind it.
    case Before::DanglingLink:
        fs::create_symlink(temp / "missing", temp / "name");
        break;
    }
}

} // namespace

class FileOpenTest : public testing::TestWithParam<OpenCase> {};

// Runs once for each row. The error and the handle must agree: the handle is filled exactly when
// the row expects success.
TEST_P(FileOpenTest, OpensOrRefusesWithTheSystemsReason) {
    TempDir temp;
    Prepare(temp, GetParam().before);
    std::error_code error;
    const TFileHandle file = FileOpen(temp / "name", GetParam().how, error);
    // A row with std::errc{} wants no error at all. The other rows compare a system error code
    // with a portable condition, which matches through the library's mapping, so the raw number
    // need not be known here.
    if (GetParam().expected == std::errc{})
        EXPECT_FALSE(error) << error.message();
    else
        EXPECT_EQ(error, GetParam().expected) << error.message();
    EXPECT_EQ(static_cast<bool>(file), GetParam().expected == std::errc{});
    // Nothing but these modes ever writes, and a refused open leaves the target alone.
    EXPECT_EQ(ReadWhole(temp / "target"), "old");
}

// The rows with a link separate the modes: Read follows it, while ReadNoLink and AppendPrivate
// refuse it as a link. CreatePrivate only asks whether the name is taken, so even a dangling link
// gives file_exists and its missing target is not created through it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileOpenTest,
    testing::Values(
        OpenCase{"ReadMissing", TFileOpen::Read, Before::Nothing,
                 std::errc::no_such_file_or_directory},
        OpenCase{"ReadFile", TFileOpen::Read, Before::RegularFile, std::errc{}},
        OpenCase{"ReadFollowsLink", TFileOpen::Read, Before::LinkToFile, std::errc{}},
        OpenCase{"ReadNoLinkFile", TFileOpen::ReadNoLink, Before::RegularFile, std::errc{}},
        OpenCase{"ReadNoLinkRefusesLink", TFileOpen::ReadNoLink, Before::LinkToFile,
                 std::errc::too_many_symbolic_link_levels},
        OpenCase{"AppendCreates", TFileOpen::AppendPrivate, Before::Nothing, std::errc{}},
        OpenCase{"AppendExisting", TFileOpen::AppendPrivate, Before::RegularFile, std::errc{}},
        OpenCase{"AppendRefusesLink", TFileOpen::AppendPrivate, Before::LinkToFile,
                 std::errc::too_many_symbolic_link_levels},
        OpenCase{"CreateNew", TFileOpen::CreatePrivate, Before::Nothing, std::errc{}},
        OpenCase{"CreateRefusesTakenName", TFileOpen::CreatePrivate, Before::RegularFile,
                 std::errc::file_exists},
        OpenCase{"CreateRefusesDanglingLink", TFileOpen::CreatePrivate, Before::DanglingLink,
                 std::errc::file_exists}),
    [](const testing::TestParamInfo<OpenCase>& row) { return std::string(row.param.name); });

TEST(FileOpen, NewFilesAreTheOwnersAlone) {
    TempDir temp;
    for (const TFileOpen how : {TFileOpen::AppendPrivate, TFileOpen::CreatePrivate}) {
        // The mode's number goes into the name so that each mode starts without a file. With a
        // shared name, CreatePrivate would meet the file AppendPrivate had just made and fail with
        // file_exists.
        const std::string path = temp / ("new" + std::to_string(static_cast<int>(how)));
        std::error_code error;
        const TFileHandle file = FileOpen(path, how, error);
        ASSERT_TRUE(file) << error.message();
        // The umask can only take bits away; none for the group or others may remain.
        EXPECT_EQ(PermissionsOf(path) & ~(fs::perms::owner_read | fs::perms::owner_write),
                  fs::perms::none);
    }
}

// Follows one native handle through a move construction and a move assignment. The source becomes
// empty, so a single owner is left to close it. Close returns an error, hence false means success,
// also on a handle that is already empty.
TEST(FileHandle, ClosesOnceWhenMovedAndReportsAnExplicitClose) {
    TempDir temp;
    writeFile(temp / "f", "x");
    std::error_code error;
    TFileHandle first = FileOpen(temp / "f", TFileOpen::Read, error);
    ASSERT_TRUE(first);
    const TFileHandle::Native native = first.Get();
    TFileHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), native);
    TFileHandle third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), native);
    EXPECT_FALSE(third.Close());
    EXPECT_FALSE(third);
    EXPECT_FALSE(third.Close()) << "closing an empty handle is no error";
}

// Starts from two existing bytes: appending "abc" to "xy" gives five bytes, and truncating to 2
// brings "xy" back. The routines return an error, so ASSERT_FALSE is the check for success.
TEST(FileWrite, AppendsFlushesTruncatesAndDescribesTheFile) {
    TempDir temp;
    writeFile(temp / "log", "xy");
    std::error_code error;
    const TFileHandle file = FileOpen(temp / "log", TFileOpen::AppendPrivate, error);
    ASSERT_TRUE(file);
    ASSERT_FALSE(FileWriteAll(file, "abc"));
    ASSERT_FALSE(FileFlush(file));
    EXPECT_EQ(ReadWhole(temp / "log"), "xyabc");

    // The same file is described once by its open handle and once by its path; SameFileAs must
    // recognise both as one file.
    TFileStatus byHandle;
    TFileStatus byPath;
    ASSERT_FALSE(FileStatusOf(file, byHandle));
    ASSERT_FALSE(FileStatusOf(temp / "log", byPath));
    EXPECT_TRUE(byHandle.Regular);
    EXPECT_EQ(byHandle.Size, 5u);
    EXPECT_TRUE(byHandle.SameFileAs(byPath));

    ASSERT_FALSE(FileTruncate(file, 2));
    EXPECT_EQ(ReadWhole(temp / "log"), "xy");
}

// Writes 3 * 1048576 + 7 = 3145735 bytes in one call, a length that is no multiple of a usual
// block size. A write that stopped after a part would leave a shorter file.
TEST(FileWrite, ALargeWriteArrivesWhole) {
    TempDir temp;
    std::error_code error;
    const TFileHandle file = FileOpen(temp / "big", TFileOpen::CreatePrivate, error);
    ASSERT_TRUE(file);
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    // 31 is odd, so i * 31 passes through all 256 byte values before it repeats (0, 31, 62 and so
    // on). Zeros and line ends are therefore among the bytes that must arrive unchanged.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31);
    ASSERT_FALSE(FileWriteAll(file, bytes));
    EXPECT_EQ(ReadWhole(temp / "big"), bytes);
}

// The file starts with mode 0751 and must end with 0600. The handle is opened for reading only,
// which has to be enough to change the mode.
TEST(FileSetPrivateMode, TakesExecuteAndOthersRightsAway) {
    TempDir temp;
    writeFile(temp / "tool", "MZ");
    fs::permissions(temp / "tool", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_exec);
    std::error_code error;
    const TFileHandle file = FileOpen(temp / "tool", TFileOpen::Read, error);
    ASSERT_TRUE(file);
    ASSERT_FALSE(FileSetPrivateMode(file));
    EXPECT_EQ(PermissionsOf(temp / "tool"), fs::perms::owner_read | fs::perms::owner_write);
}

// The arguments after the buffer are the count and, for FileReadAt, the offset: 3 bytes at 6 give
// "678". An offset of 10, the file's size, is the end and gives zero bytes without an error.
TEST(FileRead, ReadsAtAnOffsetWithoutMovingThePositionAndEndsWithZero) {
    TempDir temp;
    writeFile(temp / "f", "0123456789");
    std::error_code error;
    const TFileHandle file = FileOpen(temp / "f", TFileOpen::Read, error);
    ASSERT_TRUE(file);
    char buffer[16] = {};
    std::size_t done = 0;
    ASSERT_FALSE(FileReadAt(file, buffer, 3, 6, done));
    EXPECT_EQ(std::string(buffer, done), "678");
    ASSERT_FALSE(FileReadAt(file, buffer, sizeof buffer, 10, done));
    EXPECT_EQ(done, 0u);

    // This first sequential read must still begin at byte 0 despite the reads at offsets before
    // it. The next one asks for 16 bytes and gets the six that remain; the one after that gets
    // none.
    ASSERT_FALSE(FileRead(file, buffer, 4, done));
    EXPECT_EQ(std::string(buffer, done), "0123");
    ASSERT_FALSE(FileRead(file, buffer, sizeof buffer, done));
    EXPECT_EQ(std::string(buffer, done), "456789");
    ASSERT_FALSE(FileRead(file, buffer, sizeof buffer, done));
    EXPECT_EQ(done, 0u);
}

// By path, the status is that of the link, so it is neither a regular file nor the same file as
// its target. FileOrLinkExists likewise counts a link whose target is missing.
TEST(FileStatusOf, DescribesALinkItselfAndSeesBrokenLinks) {
    TempDir temp;
    writeFile(temp / "target", "abc");
    fs::create_symlink(temp / "target", temp / "link");
    fs::create_symlink(temp / "missing", temp / "broken");
    TFileStatus target;
    TFileStatus link;
    ASSERT_FALSE(FileStatusOf(temp / "target", target));
    ASSERT_FALSE(FileStatusOf(temp / "link", link));
    EXPECT_TRUE(target.Regular);
    EXPECT_FALSE(link.Regular);
    EXPECT_FALSE(link.SameFileAs(target));

    EXPECT_TRUE(FileOrLinkExists(temp / "broken"));
    EXPECT_FALSE(FileOrLinkExists(temp / "missing"));
    TFileStatus ignored;
    EXPECT_EQ(FileStatusOf(temp / "missing", ignored), std::errc::no_such_file_or_directory);
}

// A taken destination must leave both files as they were, which is why both contents are read
// after the refusal.
TEST(RenameFileNoReplace, MovesIntoAFreeNameOnlyAndMovesALinkItself) {
    TempDir temp;
    writeFile(temp / "a", "A");
    writeFile(temp / "b", "B");
    EXPECT_EQ(RenameFileNoReplace(temp / "a", temp / "b"), std::errc::file_exists);
    EXPECT_EQ(ReadWhole(temp / "a"), "A");
    EXPECT_EQ(ReadWhole(temp / "b"), "B");

    EXPECT_FALSE(RenameFileNoReplace(temp / "a", temp / "c"));
    EXPECT_FALSE(fs::exists(temp / "a"));
    EXPECT_EQ(ReadWhole(temp / "c"), "A");

    // Only the link changes its name; "c", which it leads to, stays in place with its content.
    fs::create_symlink(temp / "c", temp / "link");
    EXPECT_FALSE(RenameFileNoReplace(temp / "link", temp / "moved"));
    EXPECT_TRUE(fs::is_symlink(temp / "moved"));
    EXPECT_EQ(ReadWhole(temp / "c"), "A");

    EXPECT_EQ(RenameFileNoReplace(temp / "gone", temp / "d"), std::errc::no_such_file_or_directory);
}

// The second removal reports a missing name although the target still exists, so the answer
// depends on the link's name alone.
TEST(RemoveFile, RemovesTheNameNotWhatALinkLeadsTo) {
    TempDir temp;
    writeFile(temp / "target", "T");
    fs::create_symlink(temp / "target", temp / "link");
    EXPECT_FALSE(RemoveFile(temp / "link"));
    EXPECT_FALSE(fs::is_symlink(temp / "link"));
    EXPECT_EQ(ReadWhole(temp / "target"), "T");
    EXPECT_EQ(RemoveFile(temp / "link"), std::errc::no_such_file_or_directory);
}

// These routines return true for success, the opposite sense of those that return an error.
// CreatePrivateDir fails on "x/y" because "x" does not exist yet, and it must not leave "x" behind
// as a side effect.
TEST(Folders, PrivateDirIsOneLevelAndForceDirectoriesMakesAllLevels) {
    TempDir temp;
    EXPECT_TRUE(CreatePrivateDir(temp / "p"));
    EXPECT_EQ(PermissionsOf(temp / "p") & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    EXPECT_FALSE(CreatePrivateDir(temp / "p")) << "an existing folder is no success";
    EXPECT_FALSE(CreatePrivateDir(temp / "x/y")) << "one level only";

    EXPECT_TRUE(ForceDirectories(temp / "x/y/z"));
    EXPECT_TRUE(fs::is_directory(temp / "x/y/z"));
    EXPECT_TRUE(ForceDirectories(temp / "x/y/z")) << "an existing folder is there afterwards";
    // A regular file in the middle of the path can't become a folder, so nothing can be made below
    // it.
    writeFile(temp / "file", "");
    EXPECT_FALSE(ForceDirectories(temp / "file/sub"));
    // Flushing a folder is best effort and must not mind a missing one.
    FolderFlush(temp / "x");
    FolderFlush(temp / "absent");
}

TEST(ResolvedPath, ResolvesLinksAndDotsAndIsEmptyWhenMissing) {
    TempDir temp;
    fs::create_directories(temp.path() / "real/sub");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "via");
    // The expected path goes through canonical because the temporary folder itself may lie behind
    // a link. "via/sub/.." enters "real/sub" and steps back to "real", and a trailing slash is
    // dropped.
    const std::string real = fs::canonical(temp.path() / "real").string();
    EXPECT_EQ(ResolvedPath(temp / "via/sub/.."), real);
    EXPECT_EQ(ResolvedPath(temp / "via/"), real);
    EXPECT_EQ(ResolvedPath(temp / "nothing"), "");
}
