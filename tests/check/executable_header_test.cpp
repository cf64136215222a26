// The executable-header test on real files.

#include "check/executable_header.h"

#include "rtl/system_io.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::TempDir;
using testing_support::writeFile;

namespace {

struct HeaderCase {
    const char* name;
    std::string bytes;
    bool listed;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

using namespace std::string_literals;

} // namespace

class HeaderBytes : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBytes, OnlyMZFollowedBy90OrPIsListed) {
    TempDir temp;
    const std::string path = temp / "file";
    writeFile(path, GetParam().bytes);
    EXPECT_EQ(HasExecutableHeader(path), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBytes,
    testing::Values(HeaderCase{"MZ90", "MZ\x90 rest of an image"s, true},
                    HeaderCase{"MZP", "MZP rest"s, true},
                    HeaderCase{"ExactlyThreeBytes", "MZ\x90"s, true},
                    HeaderCase{"MZ00", "MZ\0\x90"s, false}, HeaderCase{"MZK", "MZK"s, false},
                    HeaderCase{"MZLowerP", "MZp"s, false}, HeaderCase{"ZM", "ZM\x90"s, false},
                    HeaderCase{"LowerMZ", "mz\x90"s, false},
                    HeaderCase{"SecondByteFirst", "Z\x90"s, false}, HeaderCase{"Empty", ""s, false},
                    HeaderCase{"OneByte", "M"s, false}, HeaderCase{"TwoBytes", "MZ"s, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HasExecutableHeader, AShortFileAfterAHitNeverReusesItsBytes) {
    TempDir temp;
    writeFile(temp / "hit.exe", "MZP");
    writeFile(temp / "short.exe", "MZ");
    writeFile(temp / "one.exe", "M");
    EXPECT_TRUE(HasExecutableHeader(temp / "hit.exe"));
    EXPECT_FALSE(HasExecutableHeader(temp / "short.exe"));
    EXPECT_TRUE(HasExecutableHeader(temp / "hit.exe"));
    EXPECT_FALSE(HasExecutableHeader(temp / "one.exe"));
}

TEST(HasExecutableHeader, WhatCannotBeOpenedAsAFileIsNotListedAndNotCreated) {
    TempDir temp;
    std::filesystem::create_directory(temp / "folder.exe");
    EXPECT_FALSE(HasExecutableHeader(temp / "folder.exe"));
    EXPECT_FALSE(HasExecutableHeader(temp.dir())); // the empty notification's path
    EXPECT_FALSE(HasExecutableHeader(temp / "missing.exe"));
    EXPECT_FALSE(std::filesystem::exists(temp / "missing.exe"));
    EXPECT_FALSE(HasExecutableHeader(""));
}

TEST(HasExecutableHeader, AnEarlierFailureOnTheThreadDoesNotSpoilAHit) {
    TempDir temp;
    writeFile(temp / "hit.exe", "MZP");
    TUntypedFile closed;
    CloseFile(closed); // leaves a status that nobody read
    EXPECT_TRUE(HasExecutableHeader(temp / "hit.exe"));
}

TEST(HasExecutableHeader, LeavesNoDescriptorOpenOnAnyPath) {
    TempDir temp;
    writeFile(temp / "hit.exe", "MZP");
    writeFile(temp / "short.exe", "M");
    writeFile(temp / "plain.txt", "plain");
    const int before = testing_support::openFileDescriptors();
    for (const char* name : {"hit.exe", "short.exe", "plain.txt", "missing"})
        HasExecutableHeader(temp / name);
    EXPECT_EQ(testing_support::openFileDescriptors(), before);
}
