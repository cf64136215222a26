// The system's message texts, as SysErrorMessage and the user see them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD kSystemFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY;

std::string Message(DWORD code) {
    char buffer[256];
    const DWORD n = FormatMessageA(kSystemFlags, nullptr, code, 0, buffer, sizeof buffer, nullptr);
    return std::string(buffer, n);
}

struct TextCase {
    DWORD code;
    const char* text;
};

class FormatMessageTest : public testing::TestWithParam<TextCase> {};

TEST_P(FormatMessageTest, GivesWindowsText) {
    EXPECT_EQ(Message(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FormatMessageTest,
    testing::Values(
        TextCase{ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        TextCase{ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
        TextCase{ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        TextCase{ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
        TextCase{ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        TextCase{ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
        TextCase{ERROR_OPERATION_ABORTED,
                 "The I/O operation has been aborted because of either a thread exit "
                 "or an application request.\r\n"}));

// Every code the layer can leave as its last error has a text, so no failure ever reaches the
// user as an empty message.
TEST(FormatMessage, EveryCodeTheLayerSetsHasAText) {
    const DWORD codes[] = {ERROR_SUCCESS,
                           ERROR_INVALID_FUNCTION,
                           ERROR_FILE_NOT_FOUND,
                           ERROR_PATH_NOT_FOUND,
                           ERROR_TOO_MANY_OPEN_FILES,
                           ERROR_ACCESS_DENIED,
                           ERROR_INVALID_HANDLE,
                           ERROR_NOT_ENOUGH_MEMORY,
                           ERROR_OUTOFMEMORY,
                           ERROR_NOT_READY,
                           ERROR_WRITE_FAULT,
                           ERROR_READ_FAULT,
                           ERROR_SHARING_VIOLATION,
                           ERROR_HANDLE_EOF,
                           ERROR_NOT_SUPPORTED,
                           ERROR_FILE_EXISTS,
                           ERROR_INVALID_PARAMETER,
                           ERROR_BROKEN_PIPE,
                           ERROR_DISK_FULL,
                           ERROR_INSUFFICIENT_BUFFER,
                           ERROR_INVALID_NAME,
                           ERROR_DIR_NOT_EMPTY,
                           ERROR_ALREADY_EXISTS,
                           ERROR_FILENAME_EXCED_RANGE,
                           WAIT_TIMEOUT,
                           ERROR_DIRECTORY,
                           ERROR_MR_MID_NOT_FOUND,
                           ERROR_ABANDONED_WAIT_0,
                           ERROR_OPERATION_ABORTED,
                           ERROR_IO_PENDING,
                           ERROR_NOTIFY_ENUM_DIR,
                           ERROR_NO_UNICODE_TRANSLATION,
                           ERROR_NO_SYSTEM_RESOURCES,
                           ERROR_NOT_ENOUGH_QUOTA,
                           ERROR_CANT_RESOLVE_FILENAME};
    for (DWORD code : codes) {
        const std::string text = Message(code);
        EXPECT_GT(text.size(), 2u) << code;
        EXPECT_TRUE(text.ends_with("\r\n")) << code;
    }
}

TEST(FormatMessage, WatchLimitTextNamesTheLinuxSetting) {
    EXPECT_NE(Message(ERROR_NOT_ENOUGH_QUOTA).find("fs.inotify.max_user_watches"),
              std::string::npos);
}

TEST(FormatMessage, UnknownCodeAndSmallBufferGiveZero) {
    char buffer[256] = "untouched";
    EXPECT_EQ(FormatMessageA(kSystemFlags, nullptr, 0xDEAD, 0, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);

    char small[8];
    EXPECT_EQ(
        FormatMessageA(kSystemFlags, nullptr, ERROR_ACCESS_DENIED, 0, small, sizeof small, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // "Access is denied.\r\n" is 19 bytes: 20 with its terminator fit exactly.
    char exact[20];
    EXPECT_EQ(
        FormatMessageA(kSystemFlags, nullptr, ERROR_ACCESS_DENIED, 0, exact, sizeof exact, nullptr),
        19u);
    EXPECT_STREQ(exact, "Access is denied.\r\n");
}

} // namespace
