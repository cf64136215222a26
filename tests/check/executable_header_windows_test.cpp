// The executable-header test against Windows' sharing rules: the file is opened for reading
// with read and write sharing, so a file still being written is tested, while one that its
// writer holds without read sharing is not listed (and never waited for).

#include "check/executable_header.h"

#include "tests/support/temp_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

using testing_support::TempDir;
using testing_support::writeFile;

namespace {

/// A handle on path held open for writing, with the given sharing, for as long as it lives.
class HeldOpen {
  public:
    HeldOpen(const std::string& path, DWORD share)
        : handle_(CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

} // namespace

TEST(HasExecutableHeader, AFileHeldByItsWriterIsTestedOnlyWhenTheWriterSharesReading) {
    TempDir temp;
    const std::string path = temp / "setup.exe";
    writeFile(path, "MZP");
    struct Case {
        const char* label;
        DWORD share;
        bool listed;
    };
    for (const Case& c :
         {Case{"read sharing", FILE_SHARE_READ, true},
          Case{"read and delete sharing", FILE_SHARE_READ | FILE_SHARE_DELETE, true},
          Case{"no sharing", 0, false}, Case{"write sharing only", FILE_SHARE_WRITE, false}}) {
        SCOPED_TRACE(c.label);
        HeldOpen writer(path, c.share);
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_EQ(HasExecutableHeader(path), c.listed);
    }
    EXPECT_TRUE(HasExecutableHeader(path));
}
