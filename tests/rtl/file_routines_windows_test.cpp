// The run-time's file routines on Win32 handles, each test in a fresh folder.

#include "rtl/file_routines.h"

#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Binary mode matters here, since text mode on Windows would turn "\r\n" into "\n" and hide extra
// bytes. A file that can't be opened, for example because another handle doesn't share it, yields
// "".
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The rights the object's access list grants, and to how many entries.
struct Grants {
    // The defaults describe an object that is not private, so a failed query can't pass for a
    // private one: ExpectPrivate rejects both zero entries and inheritance.
    int entries = 0;
    bool inherits = true; ///< whether the folder's entries still reach the object
    ACCESS_MASK rights = 0;
};

// Collects the allowing entries of the object's access list. The list pointer leads into the
// descriptor, so the descriptor is freed only after the loop, and the result holds plain copies.
Grants GrantsOf(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    Grants grants;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return grants;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A protected list is one that the parent folder's inheritable entries can't reach.
    grants.inherits = (control & SE_DACL_PROTECTED) == 0;
    // A null list means unrestricted access in Windows. It has no entries to walk, so the count
    // stays 0 and a check for exactly one entry fails, as it should.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        // Only plain allowing entries count; denying ones grant nothing. The masks are joined, so
        // a right found in any counted entry shows up in the result.
        if (GetAce(dacl, i, &ace) &&
            static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            ++grants.entries;
            grants.rights |= static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask;
        }
    }
    LocalFree(descriptor);
    return grants;
}

/// Why the access lists cannot be checked here, or "": Wine accepts the list a file is given
/// but reports another, made from the Unix file's mode.
std::string AccessListsUnkept() {
    const std::string wine = testing_support::wineVersion();
    return wine.empty() ? std::string()
                        : "Wine " + wine + " does not keep the access list a file is given";
}

// Private means one allowing entry, nothing inherited, and reading and writing without execution.
// The checks are EXPECTs, so a failure reports every property that is wrong.
void ExpectPrivate(const std::string& path) {
    const Grants grants = GrantsOf(path);
    EXPECT_EQ(grants.entries, 1) << path;
    EXPECT_FALSE(grants.inherits) << path;
    EXPECT_EQ(grants.rights & FILE_EXECUTE, 0u) << path;
    EXPECT_NE(grants.rights & FILE_READ_DATA, 0u) << path;
    EXPECT_NE(grants.rights & FILE_WRITE_DATA, 0u) << path;
}

} // namespace

// The rows share one folder and run in order. A missing file and a missing folder have different
// Windows error codes, yet both must match no_such_file_or_directory. Opening "taken" for append
// without writing must leave "old" in it.
TEST(FileOpen, OpensOrRefusesWithTheReasonTheCallersAskAbout) {
    TempDir temp;
    writeFile(temp / "taken", "old");
    struct Case {
        const char* name;
        std::string path;
        TFileOpen how;
        std::errc expected;
    };
    const Case cases[] = {
        {"read an existing file", temp / "taken", TFileOpen::Read, std::errc{}},
        {"read a missing file", temp / "missing", TFileOpen::Read,
         std::errc::no_such_file_or_directory},
        {"read below a missing folder", temp / "none/file", TFileOpen::ReadNoLink,
         std::errc::no_such_file_or_directory},
        {"create on a taken name", temp / "taken", TFileOpen::CreatePrivate,
         std::errc::file_exists},
        {"create a new file", temp / "fresh", TFileOpen::CreatePrivate, std::errc{}},
        {"append to a taken name", temp / "taken", TFileOpen::AppendPrivate, std::errc{}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to the failure messages, since all the rows run inside one test.
        SCOPED_TRACE(c.name);
        std::error_code error;
        const TFileHandle file = FileOpen(c.path, c.how, error);
        if (c.expected == std::errc{})
            EXPECT_FALSE(error) << error.message();
        else
            EXPECT_EQ(error, c.expected) << error.message();
        EXPECT_EQ(static_cast<bool>(file), c.expected == std::errc{});
    }
    EXPECT_EQ(ReadWhole(temp / "taken"), "old");
}

// Checks the list each creating mode gives a new file, then that of a private folder. The two
// modes use different names so that each really creates its file.
TEST(FileOpen, NewFilesAndPrivateFoldersAreTheOwnersAloneAndNeverExecutable) {
    if (const std::string why = AccessListsUnkept(); !why.empty())
        GTEST_SKIP() << why;
    TempDir temp;
    std::error_code error;
    for (TFileOpen how : {TFileOpen::CreatePrivate, TFileOpen::AppendPrivate}) {
        const std::string path = temp / (how == TFileOpen::CreatePrivate ? "created" : "log");
        // The handle is a temporary and is closed at the end of the assertion, before the access
        // list is read.
        ASSERT_TRUE(FileOpen(path, how, error)) << error.message();
        ExpectPrivate(path);
    }
    ASSERT_TRUE(CreatePrivateDir(temp / "private"));
    // Only the entry count and inheritance are checked for the folder: the bit that means execute
    // on a file means traverse on a folder, so ExpectPrivate's test for it doesn't apply.
    const Grants folder = GrantsOf(temp / "private");
    EXPECT_EQ(folder.entries, 1);
    EXPECT_FALSE(folder.inherits);
}

// The file is made by ordinary means and so starts with whatever list the system gives it. The
// call must replace that list with a private one, through a handle opened for reading.
TEST(FileSetPrivateMode, TakesEveryoneElsesAndTheExecuteRightAway) {
    if (const std::string why = AccessListsUnkept(); !why.empty())
        GTEST_SKIP() << why;
    TempDir temp;
    writeFile(temp / "setup.exe", "MZP");
    std::error_code error;
    const TFileHandle file = FileOpen(temp / "setup.exe", TFileOpen::ReadNoLink, error);
    ASSERT_TRUE(file) << error.message();
    EXPECT_FALSE(FileSetPrivateMode(file)) << "reading handles may change the permissions too";
    ExpectPrivate(temp / "setup.exe");
}

// The inner scope closes the first handle, so the second open has to find the end of an existing
// file by itself.
TEST(FileWrite, AppendsFlushesTruncatesAndDescribesTheFile) {
    TempDir temp;
    const std::string path = temp / "log.txt";
    std::error_code error;
    {
        TFileHandle file = FileOpen(path, TFileOpen::AppendPrivate, error);
        ASSERT_TRUE(file);
        EXPECT_FALSE(FileWriteAll(file, "first\n"));
    }
    TFileHandle file = FileOpen(path, TFileOpen::AppendPrivate, error);
    ASSERT_TRUE(file);
    EXPECT_FALSE(FileWriteAll(file, "second\n"));
    EXPECT_FALSE(FileFlush(file));
    // The file is read by name while the append handle is still open, so that handle must let
    // others read.
    EXPECT_EQ(ReadWhole(path), "first\nsecond\n");

    TFileStatus byHandle;
    TFileStatus byName;
    ASSERT_FALSE(FileStatusOf(file, byHandle));
    ASSERT_FALSE(FileStatusOf(path, byName));
    EXPECT_TRUE(byHandle.SameFileAs(byName));
    EXPECT_TRUE(byName.Regular);
    // "first\n" has 6 bytes and "second\n" 7, together 13. If line ends were expanded to two
    // characters, the size would be 15.
    EXPECT_EQ(byName.Size, 13u);

    // Cutting to 5 bytes also removes the first line end, which leaves "first".
    EXPECT_FALSE(FileTruncate(file, 5));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(ReadWhole(path), "first");

    // A folder has a status too, but not a regular one. The last call reuses the variable, as only
    // its error matters.
    TFileStatus folder;
    ASSERT_FALSE(FileStatusOf(temp.dir(), folder));
    EXPECT_FALSE(folder.Regular);
    EXPECT_FALSE(folder.SameFileAs(byName));
    EXPECT_EQ(FileStatusOf(temp / "missing", folder), std::errc::no_such_file_or_directory);
}

// The read at offset 6 stands between two sequential ones: "012" comes before it and "3456" after
// it, so the position must be back at 3. On Windows, a read at an offset through a synchronous
// handle moves the position by itself.
TEST(FileRead, ReadsAtAnOffsetWithoutMovingThePositionAndEndsWithZero) {
    TempDir temp;
    writeFile(temp / "data", "0123456789");
    std::error_code error;
    const TFileHandle file = FileOpen(temp / "data", TFileOpen::Read, error);
    ASSERT_TRUE(file);
    char buffer[16] = {};
    std::size_t done = 0;
    ASSERT_FALSE(FileRead(file, buffer, 3, done));
    EXPECT_EQ(std::string(buffer, done), "012");
    ASSERT_FALSE(FileReadAt(file, buffer, 4, 6, done));
    EXPECT_EQ(std::string(buffer, done), "6789");
    ASSERT_FALSE(FileRead(file, buffer, 4, done));
    EXPECT_EQ(std::string(buffer, done), "3456");
    // Offset 10 is exactly the end and 1000 lies far beyond it; both must give zero bytes and no
    // error.
    ASSERT_FALSE(FileReadAt(file, buffer, 4, 10, done));
    EXPECT_EQ(done, 0u);
    ASSERT_FALSE(FileReadAt(file, buffer, 4, 1000, done));
    EXPECT_EQ(done, 0u);
}

// A refused rename must not touch the destination. Once "a" has moved to "c", the old name is
// free, and removing "c" twice reports the missing name the second time.
TEST(RenameFileNoReplace, MovesIntoAFreeNameOnlyAndRemoveFileRemovesTheName) {
    TempDir temp;
    writeFile(temp / "a", "a");
    writeFile(temp / "b", "b");
    EXPECT_EQ(RenameFileNoReplace(temp / "a", temp / "b"), std::errc::file_exists);
    EXPECT_EQ(ReadWhole(temp / "b"), "b");
    EXPECT_FALSE(RenameFileNoReplace(temp / "a", temp / "c"));
    EXPECT_FALSE(FileOrLinkExists(temp / "a"));
    EXPECT_EQ(ReadWhole(temp / "c"), "a");

    EXPECT_FALSE(RemoveFile(temp / "c"));
    EXPECT_FALSE(FileOrLinkExists(temp / "c"));
    EXPECT_EQ(RemoveFile(temp / "c"), std::errc::no_such_file_or_directory);
}

TEST(ResolvedPath, ResolvesDotsAndIsEmptyWhenMissing) {
    TempDir temp;
    fs::create_directories(temp / "one/two");
    writeFile(temp / "one/two/file", "x");
    const std::string resolved = ResolvedPath(temp / "one/two/../two/./file");
    EXPECT_TRUE(fs::equivalent(resolved, temp / "one/two/file")) << resolved;
    EXPECT_EQ(resolved.rfind("\\\\?\\", 0), std::string::npos) << resolved;
    EXPECT_EQ(ResolvedPath(temp / "missing"), "");
    EXPECT_TRUE(ForceDirectories(temp / "x/y/z"));
    EXPECT_TRUE(fs::is_directory(temp / "x/y/z"));
}
