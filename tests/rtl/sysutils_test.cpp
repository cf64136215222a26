// String and system routines.

#include "rtl/sysutils.h"

#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Checks string, path, error text and folder routines against fixed expectations. Trim and
// IncludeTrailingBackslash are driven by tables: each StringCase pairs an input with its result,
// and a parameterized test runs once per pair. The path cases are spelled with the platform's own
// delimiter, so one table serves every system. The other routines have plain tests, and the folder
// test works inside a temporary folder.
struct StringCase {
    std::string input;
    std::string expected;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside StringCase.
// PrintToString escapes control bytes, which keeps a failing input readable.
void PrintTo(const StringCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.input);
}

using namespace std::string_literals;

} // namespace

class TrimTest : public testing::TestWithParam<StringCase> {};

TEST_P(TrimTest, RemovesOnlyLeadingAndTrailingBytesUpToSpace) {
    EXPECT_EQ(Trim(GetParam().input), GetParam().expected);
}

// The s suffix keeps the embedded zero bytes; as a plain literal that input would end at its first
// one and be empty. 0x21 is the lowest byte that is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    testing::Values(StringCase{"", ""}, StringCase{"name.exe", "name.exe"},
                    StringCase{"  name.exe  ", "name.exe"},
                    StringCase{"\t\r\nname\x01\x1f", "name"}, StringCase{"\0\0name\0"s, "name"},
                    StringCase{"a b  c", "a b  c"}, StringCase{" \t\x20\x01 ", ""},
                    StringCase{"\x21", "\x21"},
                    // Bytes above 0x7F are characters (UTF-8 here), never blanks.
                    StringCase{"\x80 x \xff", "\x80 x \xff"},
                    StringCase{" \xc3\xa4 ", "\xc3\xa4"}));

class IncludeTrailingBackslashTest : public testing::TestWithParam<StringCase> {};

TEST_P(IncludeTrailingBackslashTest, EndsWithExactlyOneAddedDelimiter) {
    EXPECT_EQ(IncludeTrailingBackslash(GetParam().input), GetParam().expected);
}

namespace {

// The cases are written with '/' for the platform's delimiter and '|' for the other slash,
// which is no delimiter to this routine.
StringCase Delimited(const std::string& input, const std::string& expected) {
    // With '/' as the delimiter, "a|" becomes a backslash after the a, and the expected "a|/" adds
    // a real delimiter behind it.
    const auto spell = [](std::string text) {
        for (char& c : text) {
            if (c == '/')
                c = PathDelim;
            else if (c == '|')
                c = PathDelim == '/' ? '\\' : '/';
        }
        return text;
    };
    return {spell(input), spell(expected)};
}

} // namespace

// An empty input gains a delimiter, while "dir//" keeps both of its own: nothing is collapsed.
INSTANTIATE_TEST_SUITE_P(Cases, IncludeTrailingBackslashTest,
                         testing::Values(Delimited("", "/"), Delimited("/", "/"),
                                         Delimited("/tmp", "/tmp/"), Delimited("/tmp/", "/tmp/"),
                                         Delimited("dir//", "dir//"), Delimited("a|", "a|/"),
                                         Delimited("\xc3\xa4", "\xc3\xa4/")));

TEST(LastPathDelim, FindsTheLastDelimiterOrNone) {
    const std::string path = std::string("a") + PathDelim + "b" + PathDelim + "c.exe";
    EXPECT_EQ(LastPathDelim(path), 3u);
    // The first four characters end in the delimiter at index 3, so a delimiter in last place
    // counts too.
    EXPECT_EQ(LastPathDelim(path.substr(0, 4)), 3u);
    EXPECT_EQ(LastPathDelim("c.exe"), std::string::npos);
    EXPECT_EQ(LastPathDelim(""), std::string::npos);
}

TEST(SysErrorMessage, GivesTheSystemsOwnText) {
    // Only this test depends on the exact wording; the next one checks just how a message ends and
    // runs under Wine as well.
    if (const std::string wine = testing_support::wineVersion(); !wine.empty())
        GTEST_SKIP() << "Wine " << wine << " words its messages differently from Windows";
    EXPECT_EQ(SysErrorMessage(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified");
}

TEST(SysErrorMessage, GivesTheSystemTextWithoutTrailingFullStopOrLineEnd) {
    for (DWORD code : {ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                       ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_QUOTA, ERROR_DIRECTORY}) {
        const std::string text = SysErrorMessage(code);
        ASSERT_FALSE(text.empty()) << code;
        // Without the cast, a byte above 0x7F would be negative where char is signed and fail the
        // comparison.
        EXPECT_GT(static_cast<unsigned char>(text.back()), 0x20) << code;
        EXPECT_NE(text.back(), '.') << code;
    }
}

TEST(SysErrorMessage, IsEmptyForACodeWithoutText) {
    EXPECT_EQ(SysErrorMessage(0x2BADF00D), "");
}

TEST(CreateDir, CreatesOneLevelAndReportsEveryFailureByResult) {
    testing_support::TempDir temp;
    const std::string fresh = temp / "fresh";
    EXPECT_TRUE(CreateDir(fresh));
    EXPECT_TRUE(std::filesystem::is_directory(fresh));

    testing_support::writeFile(temp / "file", "x");
    // In turn: a folder that already exists, a missing parent, a file of that name, and an empty
    // name.
    for (const std::string& refused : {fresh, temp / "missing/child", temp / "file", ""s})
        EXPECT_FALSE(CreateDir(refused)) << refused;
    EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
}
