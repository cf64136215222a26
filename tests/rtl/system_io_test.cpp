// Untyped file reading: status codes instead of exceptions, and nothing created or blocked on.

#include "rtl/system_io.h"

#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>

using testing_support::TempDir;
using testing_support::writeFile;

namespace {

/// A fresh folder, a clean I/O status, and FileMode put back afterwards.
class FileRoutines : public testing::Test {
  protected:
    // IOResult hands back the status and clears it, so nothing left over on this thread can pass
    // for a result of the test about to run.
    void SetUp() override { IOResult(); }
    void TearDown() override {
        FileMode = savedMode_;
        IOResult();
    }

    /// Reads into a buffer prefilled with 'x' and returns it with the status.
    std::pair<std::string, int> ReadThree(const std::string& path) {
        TUntypedFile F;
        AssignFile(F, path);
        FileMode = 0;
        Reset(F, 1);
        EXPECT_EQ(IOResult(), 0);
        // One byte more than is asked for below: the last 'x' has to survive, which shows that
        // BlockRead stays within its count.
        std::array<char, 4> buffer{'x', 'x', 'x', 'x'};
        BlockRead(F, buffer.data(), 3);
        // Taken before CloseFile, so that the check after closing sees only what closing itself
        // left.
        const int status = IOResult();
        CloseFile(F);
        EXPECT_EQ(IOResult(), 0);
        return {std::string(buffer.data(), buffer.size()), status};
    }

    TempDir temp_;
    // Initialized while the fixture is built, before a test body assigns FileMode, so TearDown
    // puts back the earlier value.
    const int savedMode_ = FileMode;
};

} // namespace

TEST_F(FileRoutines, ReadsTheFirstBytesOfAnExistingFile) {
    writeFile(temp_ / "data", "MZP and more");
    EXPECT_EQ(ReadThree(temp_ / "data"), std::make_pair(std::string("MZPx"), 0));
}

TEST_F(FileRoutines, AShortReadKeepsWhatCameAndTheRestOfTheBuffer) {
    writeFile(temp_ / "two", "ab");
    writeFile(temp_ / "empty", "");
    // Two of the three bytes exist: "ab" arrives, the other two places keep their 'x', and the
    // status tells of the short read.
    EXPECT_EQ(ReadThree(temp_ / "two"), std::make_pair(std::string("abxx"), ioReadBeyondEnd));
    EXPECT_EQ(ReadThree(temp_ / "empty"), std::make_pair(std::string("xxxx"), ioReadBeyondEnd));
}

TEST_F(FileRoutines, ACountedReadReportsWholeRecordsWithoutAnError) {
    writeFile(temp_ / "five", "12345");
    TUntypedFile F;
    AssignFile(F, temp_ / "five");
    FileMode = 0;
    // Records of two bytes: asking for three wants six bytes and the file has five. The count is 5
    // / 2 = 2 whole records, yet the odd fifth byte is stored too. The zeroed sixth byte ends the
    // string for the comparison.
    Reset(F, 2);
    char buffer[6] = {};
    int records = -1;
    BlockRead(F, buffer, 3, &records);
    EXPECT_EQ(records, 2);
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(IOResult(), 0);
}

class ResetOfAMissingFile : public FileRoutines, public testing::WithParamInterface<int> {};

// Runs once for each of the modes 0, 1 and 2; a missing file gives the same code in each and stays
// missing.
TEST_P(ResetOfAMissingFile, FailsWithTheSystemCodeAndCreatesNothing) {
    const std::string path = temp_ / "missing.exe";
    TUntypedFile F;
    AssignFile(F, path);
    FileMode = GetParam();
    Reset(F, 1);
    EXPECT_FALSE(F.Open);
    EXPECT_EQ(IOResult(), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(EveryFileMode, ResetOfAMissingFile, testing::Values(0, 1, 2));

TEST_F(FileRoutines, ReadAndCloseOnAFileNotOpenOnlyRecordTheStatus) {
    TUntypedFile F;
    AssignFile(F, temp_ / "missing");
    // Filled beforehand so that a refused read can be seen to leave the buffer alone.
    char buffer[3] = {'k', 'e', 'p'};
    BlockRead(F, buffer, 3);
    EXPECT_EQ(IOResult(), ioFileNotOpen);
    EXPECT_EQ(std::string(buffer, 3), "kep");
    CloseFile(F);
    EXPECT_EQ(IOResult(), ioFileNotOpen);
    EXPECT_EQ(IOResult(), 0) << "IOResult clears the status";
}

TEST_F(FileRoutines, AnInvalidFileModeIsRefused) {
    // The file exists, so the refusal can only come from the mode.
    writeFile(temp_ / "data", "MZP");
    TUntypedFile F;
    AssignFile(F, temp_ / "data");
    FileMode = 3;
    Reset(F, 1);
    EXPECT_FALSE(F.Open);
    EXPECT_EQ(IOResult(), ioInvalidFileAccess);
}

TEST_F(FileRoutines, TheStatusBelongsToTheThreadThatFailed) {
    std::thread([] {
        TUntypedFile F;
        // Closing a variable that was never opened sets a status on the helper thread; the join
        // ensures this has happened before the main thread reads its own.
        CloseFile(F);
    }).join();
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(FileRoutines, NoDescriptorOutlivesItsFileVariable) {
    writeFile(temp_ / "a", "MZP");
    writeFile(temp_ / "b", "MZP");
    // The process has other descriptors open, so the checks compare with this count instead of a
    // fixed number.
    const int before = testing_support::openFileDescriptors();
    {
        TUntypedFile F;
        AssignFile(F, temp_ / "a");
        FileMode = 0;
        Reset(F, 1);
        ASSERT_TRUE(F.Open);
        Reset(F, 1);                // reopening closes the first handle
        AssignFile(F, temp_ / "b"); // rebinding an open file closes it
        EXPECT_FALSE(F.Open);
        Reset(F, 1);
        ASSERT_TRUE(F.Open);
        // Three calls of Reset have succeeded by now, but only the handle on "b" may remain.
        EXPECT_EQ(testing_support::openFileDescriptors(), before + 1);
    } // still open here: the destructor closes it
    EXPECT_EQ(testing_support::openFileDescriptors(), before);
}
