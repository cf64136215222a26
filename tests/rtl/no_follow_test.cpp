// The no-follow walk: a link anywhere on the way is refused, not followed, also on paths longer
// than the system's path limit; names are acted on in the folder that was opened.

#include "rtl/no_follow.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

/// A tree under temp: real/dir/file.exe, a link to real/dir, and a link to the file.
void Plant(const TempDir& temp) {
    fs::create_directories(temp / "real/dir");
    writeFile(temp / "real/dir/file.exe", "MZP");
    fs::create_directory_symlink(temp / "real", temp / "linked");
    fs::create_symlink(temp / "real/dir/file.exe", temp / "real/dir/link.exe");
}

struct WalkCase {
    const char* name;
    const char* relative;
    std::errc expected; ///< std::errc{} for success
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class NoFollowWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(NoFollowWalk, OpensRealPathsAndRefusesEveryLink) {
    TempDir temp;
    Plant(temp);
    std::error_code error;
    const TFileHandle file = FileOpenNoFollow(temp / GetParam().relative, TFileOpen::Read, error);
    if (GetParam().expected == std::errc{})
        EXPECT_FALSE(error) << error.message();
    else
        EXPECT_EQ(error, GetParam().expected) << error.message();
    EXPECT_EQ(static_cast<bool>(file), GetParam().expected == std::errc{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoFollowWalk,
    testing::Values(
        WalkCase{"RealPath", "real/dir/file.exe", std::errc{}},
        WalkCase{"DotsOnTheWay", "real/./dir//file.exe", std::errc{}},
        WalkCase{"LinkedFolderOnTheWay", "linked/dir/file.exe",
                 std::errc::too_many_symbolic_link_levels},
        WalkCase{"LinkAtTheEnd", "real/dir/link.exe", std::errc::too_many_symbolic_link_levels},
        WalkCase{"FileOnTheWay", "real/dir/file.exe/x", std::errc::not_a_directory},
        WalkCase{"Missing", "real/none/file.exe", std::errc::no_such_file_or_directory}),
    [](const testing::TestParamInfo<WalkCase>& c) { return std::string(c.param.name); });

/// Makes folders of 200-byte names below base until the path is longer than PATH_MAX, by
/// their descriptors; returns the long path.
std::string DeepPath(const fs::path& base) {
    const std::string name(200, 'd');
    std::string path = base.string();
    int at = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (path.size() <= PATH_MAX + 200) {
        EXPECT_EQ(::mkdirat(at, name.c_str(), 0700), 0);
        const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        path += "/" + name;
    }
    ::close(at);
    return path;
}

TEST(NoFollowWalk, ReachesPastThePathLimitAndStillRefusesALink) {
    TempDir temp;
    const std::string deep = DeepPath(temp.path());
    ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
    std::string name;
    std::error_code error;
    const THeldFolder folder = OpenParentNoFollow(deep + "/file.exe", name, error);
    ASSERT_TRUE(folder) << error.message();
    EXPECT_EQ(name, "file.exe");
    TFileHandle file = FileOpenAt(folder, name, TFileOpen::CreatePrivate, error);
    ASSERT_TRUE(file) << error.message();
    ASSERT_FALSE(FileWriteAll(file, "MZP"));
    EXPECT_TRUE(FileOpenNoFollow(deep + "/file.exe", TFileOpen::Read, error));

    // The first folder swapped for a link to itself: the long walk meets it and refuses.
    const fs::path first = temp.path() / std::string(200, 'd');
    fs::rename(first, temp.path() / "moved");
    fs::create_directory_symlink(temp.path() / "moved", first);
    EXPECT_FALSE(FileOpenNoFollow(deep + "/file.exe", TFileOpen::Read, error));
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
}

TEST(HeldFolder, RenamesAndRemovesInTheFolderOpenedEvenAfterItsPathIsASwappedLink) {
    TempDir temp;
    Plant(temp);
    std::string name;
    std::error_code error;
    const THeldFolder from = OpenParentNoFollow(temp / "real/dir/file.exe", name, error);
    ASSERT_TRUE(from);
    const THeldFolder to = OpenFolderNoFollow(temp / "real", error);
    ASSERT_TRUE(to);

    // Swapped once opened: the held folder is still the one that was checked.
    fs::rename(temp / "real/dir", temp / "real/old");
    fs::create_directory(temp / "decoy");
    writeFile(temp / "decoy/file.exe", "decoy");
    fs::create_directory_symlink(temp / "decoy", temp / "real/dir");

    TFileStatus status;
    ASSERT_FALSE(FileStatusAt(from, name, status));
    EXPECT_TRUE(status.Regular);
    EXPECT_EQ(status.Links, 1u);
    EXPECT_EQ(RenameAtNoReplace(from, name, to, "dir"), std::errc::file_exists);
    ASSERT_FALSE(RenameAtNoReplace(from, name, to, "moved.exe"));
    EXPECT_TRUE(fs::exists(temp / "real/moved.exe"));
    EXPECT_TRUE(fs::exists(temp / "decoy/file.exe"));
    ASSERT_FALSE(RemoveFileAt(from, "link.exe"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "real/old/link.exe")));
}

} // namespace
