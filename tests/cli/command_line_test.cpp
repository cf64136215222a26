#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using Mode = CommandLine::Mode;

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    bool json;
    std::vector<std::string> folders;
    std::string errorPart; ///< must occur in the error text; "" for none
    std::optional<std::int64_t> scanInterval = std::nullopt;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, Parses) {
    const CommandLineCase& c = GetParam();
    const CommandLine result = ParseCommandLine(c.args);
    EXPECT_EQ(result.mode, c.mode);
    if (c.mode == Mode::Watch) {
        EXPECT_EQ(result.json, c.json);
        EXPECT_EQ(result.folders, c.folders);
        EXPECT_EQ(result.scanInterval, c.scanInterval);
        EXPECT_EQ(result.error, "");
    } else if (c.mode == Mode::UsageError) {
        EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"OneFolder", {"/srv"}, Mode::Watch, false, {"/srv"}, ""},
        CommandLineCase{
            "JsonAndFoldersInOrder", {"--json", "b", "a"}, Mode::Watch, true, {"b", "a"}, ""},
        CommandLineCase{"OptionAfterFolder", {"a", "--json"}, Mode::Watch, true, {"a"}, ""},
        CommandLineCase{"DoubleDashEndsOptions",
                        {"--", "--json", "-h"},
                        Mode::Watch,
                        false,
                        {"--json", "-h"},
                        ""},
        CommandLineCase{"LoneDashIsAFolder", {"-"}, Mode::Watch, false, {"-"}, ""},
        CommandLineCase{"Nothing", {}, Mode::UsageError, false, {}, "no folder"},
        CommandLineCase{"OnlyJson", {"--json"}, Mode::UsageError, false, {}, "no folder"},
        CommandLineCase{
            "UnknownLongOption", {"--jsn", "a"}, Mode::UsageError, false, {}, "'--jsn'"},
        CommandLineCase{"UnknownShortOption", {"a", "-x"}, Mode::UsageError, false, {}, "'-x'"},
        CommandLineCase{
            "OptionWithValue", {"--json=1", "a"}, Mode::UsageError, false, {}, "'--json=1'"},
        CommandLineCase{
            "EmptyFolderIsNotTheRoot", {"a", ""}, Mode::UsageError, false, {}, "empty folder"},
        CommandLineCase{"FirstErrorIsReported", {"-x", "-y"}, Mode::UsageError, false, {}, "'-x'"},
        CommandLineCase{"HelpWinsOverErrors", {"--bogus", "--help"}, Mode::Help, false, {}, ""},
        CommandLineCase{"ShortHelp", {"-h"}, Mode::Help, false, {}, ""},
        CommandLineCase{"HelpWinsOverVersion", {"-V", "--help"}, Mode::Help, false, {}, ""},
        CommandLineCase{"VersionWithFolders", {"--version", "a"}, Mode::Version, false, {}, ""},
        CommandLineCase{
            "HelpAfterDoubleDashIsAFolder", {"--", "--help"}, Mode::Watch, false, {"--help"}, ""},
        CommandLineCase{"NullAndJsonTogether",
                        {"-0", "--json", "a"},
                        Mode::UsageError,
                        false,
                        {},
                        "cannot be used together"},
        CommandLineCase{
            "ScanInterval", {"--scan-interval", "120", "a"}, Mode::Watch, false, {"a"}, "", 120},
        CommandLineCase{
            "ScanIntervalJoined", {"a", "--scan-interval=0"}, Mode::Watch, false, {"a"}, "", 0},
        CommandLineCase{"ScanIntervalNotANumber",
                        {"--scan-interval", "soon", "a"},
                        Mode::UsageError,
                        false,
                        {},
                        "'soon'"},
        CommandLineCase{"ScanIntervalNegative",
                        {"--scan-interval=-5", "a"},
                        Mode::UsageError,
                        false,
                        {},
                        "'-5'"},
        CommandLineCase{"ScanIntervalOverADay",
                        {"--scan-interval", "86401", "a"},
                        Mode::UsageError,
                        false,
                        {},
                        "86400"},
        CommandLineCase{"ScanIntervalMissing",
                        {"a", "--scan-interval"},
                        Mode::UsageError,
                        false,
                        {},
                        "number of seconds"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CommandLineTest, NullInBothSpellings) {
    for (const char* option : {"-0", "--null"}) {
        const CommandLine result = ParseCommandLine({"a", option});
        EXPECT_EQ(result.mode, Mode::Watch) << option;
        EXPECT_TRUE(result.null) << option;
        EXPECT_FALSE(result.json) << option;
    }
    EXPECT_FALSE(ParseCommandLine({"a"}).null);
}

} // namespace
