// The path routines on Windows, where names are in the thread's ANSI code page.
#include "rtl/sysutils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

/// Puts the calling thread in a locale for the life of the object.
class ThreadLocale {
  public:
    explicit ThreadLocale(LANGID language) : before_(GetThreadLocale()) {
        set_ = SetThreadLocale(MAKELCID(language, SORT_DEFAULT)) != FALSE;
    }
    ~ThreadLocale() { SetThreadLocale(before_); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    bool Set() const { return set_; }

  private:
    LCID before_;
    bool set_ = false;
};

struct DelimiterCase {
    LANGID language;
    const char* input;
    const char* expected;
};

} // namespace

// In code page 932 the character 0x95 0x5C ends in the delimiter's byte without being one; in
// code page 1252 the same two bytes are two characters, the second of them the delimiter.
TEST(IncludeTrailingBackslashWindows, ReadsTheThreadsCodePageCharacterByCharacter) {
    const LANGID japanese = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const DelimiterCase cases[] = {
        {japanese, "C:\\\x95\x5C", "C:\\\x95\x5C\\"},
        {japanese, "C:\\\x95\x5C\\", "C:\\\x95\x5C\\"},
        {japanese, "\\", "\\"},
        {japanese, "a\x95", "a\x95\\"}, // a lead byte with nothing after it is no delimiter
        {english, "C:\\\x95\x5C", "C:\\\x95\x5C"},
    };
    for (const DelimiterCase& c : cases) {
        ThreadLocale locale(c.language);
        ASSERT_TRUE(locale.Set()) << "the thread's locale cannot be set to " << c.language;
        EXPECT_EQ(IncludeTrailingBackslash(c.input), c.expected)
            << "locale " << c.language << ", input " << c.input;
    }
}

// The folder of a path ends at its last delimiter, never inside a character.
TEST(LastPathDelimWindows, SkipsTheSecondByteOfADoubleByteCharacter) {
    ThreadLocale japanese(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN));
    ASSERT_TRUE(japanese.Set());
    EXPECT_EQ(LastPathDelim("C:\\a\\\x95\x5C.exe"), 4u);
    EXPECT_EQ(LastPathDelim("\x95\x5C"), std::string::npos);
    ThreadLocale english(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_TRUE(english.Set());
    EXPECT_EQ(LastPathDelim("C:\\a\\\x95\x5C.exe"), 6u);
}
