#include "cli/action_word.h"
#include "cli/json_line.h"
#include "tests/cli/json_reader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace std::chrono;
using testing_support::parseFlatJsonObject;
using testing_support::parseJsonString;

struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string json;
};

class JsonStringTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringTest, EscapesExactlyAndComesBackByteForByte) {
    const EscapeCase& c = GetParam();
    const std::string json = JsonString(c.bytes);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(parseJsonString(json), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStringTest,
    ::testing::Values(
        EscapeCase{"Empty", "", R"("")"},
        EscapeCase{"PlainPath", "/srv/in/a b.exe", R"("/srv/in/a b.exe")"},
        EscapeCase{"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
        EscapeCase{"NamedControls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        EscapeCase{"OtherControls", std::string("\x01\x1f\0x", 4), R"("\u0001\u001f\u0000x")"},
        EscapeCase{"DeleteStaysRaw", "\x7f", "\"\x7f\""},
        EscapeCase{"ValidUtf8StaysRaw", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                   "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        EscapeCase{"Latin1Byte", "caf\xe9", R"("caf\udce9")"},
        EscapeCase{"HighestByte", "\xff", R"("\udcff")"},
        EscapeCase{"TruncatedSequence", "\xe2\x82", R"("\udce2\udc82")"},
        EscapeCase{"TruncatedThenAscii", "\xc3x", R"("\udcc3x")"},
        EscapeCase{"LoneContinuation", "a\x80", R"("a\udc80")"},
        EscapeCase{"OverlongSlash", "\xc0\xaf", R"("\udcc0\udcaf")"},
        EscapeCase{"OverlongThreeBytes", "\xe0\x80\xaf", R"("\udce0\udc80\udcaf")"},
        EscapeCase{"EncodedSurrogate", "\xed\xa0\x80", R"("\udced\udca0\udc80")"},
        EscapeCase{"AboveUnicode", "\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
        EscapeCase{"LastCodePointIsValid", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        EscapeCase{"LineSeparator", "a\xe2\x80\xa8", R"("a\u2028")"},
        EscapeCase{"RightToLeftOverride", "\xe2\x80\xaetxt", R"("\u202etxt")"},
        EscapeCase{"C1NextLine", "\xc2\x85", R"("\u0085")"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JsonStringTest, AnyBytesComeBackAndTheResultIsValidJson) {
    std::mt19937 random(20240501);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 24, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        const auto back = parseJsonString(JsonString(bytes));
        ASSERT_TRUE(back.has_value()) << JsonString(bytes);
        ASSERT_EQ(*back, bytes);
    }
}

struct TimeCase {
    const char* name;
    system_clock::time_point time;
    const char* text;
};

class IsoTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(IsoTimeTest, FormatsUtcWithMilliseconds) {
    EXPECT_EQ(IsoTime(GetParam().time), GetParam().text);
}

constexpr auto at(int y, unsigned m, unsigned d) {
    return sys_days{year{y} / month{m} / day{d}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsoTimeTest,
    ::testing::Values(
        TimeCase{"Epoch", system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        TimeCase{"LeapDayLastMillisecond",
                 at(2024, 2, 29) + hours(23) + minutes(59) + seconds(59) + milliseconds(999),
                 "2024-02-29T23:59:59.999Z"},
        TimeCase{"MicrosecondsAreCutNotRounded", at(2031, 12, 31) + hours(7) + microseconds(5999),
                 "2031-12-31T07:00:00.005Z"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JsonHitLineTest, IsOneFlatObjectWithTheThreeFields) {
    const auto time = at(2024, 5, 1) + hours(12) + minutes(34) + seconds(56) + milliseconds(7);
    const std::string path = "/srv/in/\"odd\"\n\xe9.exe";
    const std::string line = JsonHitLine(time, "Change", path);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto members = parseFlatJsonObject(line);
    ASSERT_TRUE(members.has_value()) << line;
    const std::map<std::string, std::string> expected{{"time", "2024-05-01T12:34:56.007Z"},
                                                      {"action", "Change"},
                                                      {"path", path},
                                                      {"path_base64", Base64(path)}};
    EXPECT_EQ(*members, expected);
    EXPECT_EQ(parseFlatJsonObject(JsonHitLine(time, "Change", "/srv/gr\xc3\xbc\xc3\x9f"))
                  ->count("path_base64"),
              0u);
}

TEST(Base64Test, FollowsTheStandardForEveryTailLength) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("bad\xffx"), "YmFk/3g=");
}

TEST(ActionWordTest, NamesTheThreeTestedActionsAndNothingElse) {
    const std::vector<std::pair<std::int32_t, std::string_view>> cases{
        {-1, ""}, {0, ""}, {1, "Create"}, {2, "Delete"}, {3, "Change"}, {4, ""}, {5, ""}};
    for (const auto& [action, word] : cases)
        EXPECT_EQ(ActionWord(action), word) << "action " << action;
}

} // namespace
