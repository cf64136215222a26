// UTF-16 to 8-bit conversion, and the escape that lets non-UTF-8 file names round-trip.
#include <windows.h>

#include "platform/posix/win32/utf.h"

#include <gtest/gtest.h>

#include <string>

using nolvar::win32::Utf16ToUtf8;
using nolvar::win32::Utf8ToUtf16;

namespace {

std::string Convert(UINT codePage, const std::u16string& text) {
    char out[64];
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out,
                                      sizeof out, nullptr, nullptr);
    return std::string(out, n);
}

struct ConversionCase {
    const char* label;
    std::u16string utf16;
    std::string expected;
};

class WideCharToMultiByteTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(WideCharToMultiByteTest, ConvertsToUtf8InEveryAnsiCodePage) {
    const ConversionCase& c = GetParam();
    for (UINT codePage : {CP_THREAD_ACP, CP_ACP, CP_UTF8})
        EXPECT_EQ(Convert(codePage, c.utf16), c.expected) << "code page " << codePage;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideCharToMultiByteTest,
    testing::Values(
        ConversionCase{"ascii", u"sub/setup.exe", "sub/setup.exe"},
        ConversionCase{"two_and_three_bytes", u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
        ConversionCase{"surrogate_pair", u"a\U0001F600b",
                       "a\xf0\x9f\x98\x80"
                       "b"},
        ConversionCase{"lone_high_surrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b",
                       "a?b"},
        ConversionCase{"high_surrogate_at_end", std::u16string(u"a") + char16_t(0xD83D), "a?"},
        ConversionCase{"lone_low_outside_escape", std::u16string(u"a") + char16_t(0xDE00), "a?"},
        ConversionCase{"escaped_bytes", std::u16string(u"x") + char16_t(0xDCFF) + char16_t(0xDC80),
                       "x\xff\x80"},
        ConversionCase{"embedded_zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3)}),
    [](const testing::TestParamInfo<ConversionCase>& row) { return row.param.label; });

TEST(WideCharToMultiByte, CountZeroGivesEmptyResult) {
    char out[8] = "keep";
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u"abc", 0, out, sizeof out, nullptr, nullptr),
              0);
    EXPECT_STREQ(out, "keep");
}

TEST(WideCharToMultiByte, SizeQueryAndTooSmallBuffer) {
    const std::u16string text = u"\u00e9\u00e9x"; // 5 bytes in UTF-8
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), 3, nullptr, 0, nullptr, nullptr),
              5);

    char out[4];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(
        WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), 3, out, sizeof out, nullptr, nullptr),
        0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    char exact[5];
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), 3, exact, sizeof exact, nullptr,
                                  nullptr),
              5);
}

TEST(WideCharToMultiByte, ReportsTheDefaultCharacterAndRefusesBadArguments) {
    const std::u16string lone = std::u16string(u"a") + char16_t(0xD800);
    char out[8];
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone.data(), 2, out, sizeof out, "#", &used), 2);
    EXPECT_EQ(std::string(out, 2), "a#");
    EXPECT_TRUE(used);

    // As on Windows: flags other than 0, unknown code pages, and replacement arguments with
    // CP_UTF8 are refused.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0x400, u"a", 1, out, sizeof out, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a", 1, out, sizeof out, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, sizeof out, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WideCharToMultiByte, MinusOneConvertsUpToAndWithTheTerminator) {
    char out[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, out, sizeof out, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "ab");
}

// File names on Linux are bytes. Whatever they are, the trip to UTF-16 and back must give the
// same bytes, or a file with such a name could never be opened by the name it was reported by.
class NameRoundTripTest : public testing::TestWithParam<std::string> {};

TEST_P(NameRoundTripTest, BytesSurviveUtf16) {
    const std::string& bytes = GetParam();
    const std::u16string utf16 = Utf8ToUtf16(bytes);
    EXPECT_EQ(Utf16ToUtf8(utf16), bytes);

    char out[64];
    const int n =
        WideCharToMultiByte(CP_THREAD_ACP, 0, utf16.data(), static_cast<int>(utf16.size()), out,
                            sizeof out, nullptr, nullptr);
    EXPECT_EQ(std::string(out, n), bytes);
}

INSTANTIATE_TEST_SUITE_P(Names, NameRoundTripTest,
                         testing::Values(std::string("plain.exe"), std::string("\xc3\xa9t\xc3\xa9"),
                                         std::string("latin1-\xe9t\xe9"), // ISO-8859-1 bytes
                                         std::string("lone-\x80-\xff"),
                                         std::string("overlong-\xc0\xaf"),
                                         std::string("surrogate-\xed\xa0\x80"),
                                         std::string("cut-\xe2\x82"),
                                         std::string("past-max-\xf4\x90\x80\x80"),
                                         std::string("emoji-\xf0\x9f\x98\x80")));

TEST(Utf8ToUtf16, EscapesEachInvalidByteAlone) {
    EXPECT_EQ(Utf8ToUtf16("a\xff"
                          "b"),
              std::u16string(u"a") + char16_t(0xDCFF) + u"b");
    // A cut sequence escapes its lead byte; the ASCII after it stays ASCII.
    EXPECT_EQ(Utf8ToUtf16("\xe2\x82"
                          "x"),
              std::u16string() + char16_t(0xDCE2) + char16_t(0xDC82) + u"x");
    EXPECT_EQ(Utf8ToUtf16("\xe2\x82\xac"), u"\u20ac");
}

} // namespace
