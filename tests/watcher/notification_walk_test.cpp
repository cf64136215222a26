// The walk over a notification buffer, fed hand-built buffers: no thread, no watcher.

#include "watcher/notification_walk.h"
#include "tests/watcher/notify_buffer_builder.h"
#include "tests/watcher/walk_name_cases.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kDirectory = "/watched/tree/";

// Callbacks are plain procedures, so what they see goes to globals (the walk runs on this
// thread only).
std::vector<TInfoCallBack> gRecords;
std::function<void(const TInfoCallBack&)> gOnRecord;

void Record(TInfoCallBack info) {
    gRecords.push_back(info);
    if (gOnRecord)
        gOnRecord(gRecords.back());
}

class WalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gRecords.clear();
        gOnRecord = nullptr;
    }
    void TearDown() override { gOnRecord = nullptr; }

    void Walk(const NotifyBufferBuilder& buffer) {
        WalkNotifications(buffer.Bytes(), kDirectory, oldFileName_, Record,
                          [this] { return terminated_; });
    }

    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        names.reserve(gRecords.size());
        for (const TInfoCallBack& info : gRecords)
            names.push_back(info.FileName);
        return names;
    }

    std::string oldFileName_;
    bool terminated_ = false;
};

TEST_F(WalkTest, AllZeroBufferGivesOneEmptyNotification) {
    oldFileName_ = "from an earlier rename";
    Walk(NotifyBufferBuilder(4097));

    ASSERT_EQ(gRecords.size(), 1u);
    EXPECT_EQ(gRecords[0].Action, ACTION_NONE);
    EXPECT_EQ(gRecords[0].Directory, kDirectory);
    EXPECT_EQ(gRecords[0].FileName, "");
    EXPECT_EQ(gRecords[0].OldFileName, "");
    EXPECT_EQ(oldFileName_, "from an earlier rename");
}

TEST_F(WalkTest, EveryEntryArrivesInBufferOrderWithTheDirectory) {
    // The middle entry has no name at all; every name is followed by junk bytes.
    NotifyBufferBuilder buffer;
    buffer.Add(FILE_ACTION_MODIFIED, u"first.exe")
        .Add(FILE_ACTION_ADDED, u"")
        .Add(FILE_ACTION_REMOVED, u"third.dat");
    Walk(buffer);

    ASSERT_EQ(gRecords.size(), 3u);
    const std::vector<std::pair<int, std::string>> expected = {{FILE_ACTION_MODIFIED, "first.exe"},
                                                               {FILE_ACTION_ADDED, ""},
                                                               {FILE_ACTION_REMOVED, "third.dat"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gRecords[i].Action, expected[i].first);
        EXPECT_EQ(gRecords[i].FileName, expected[i].second);
        EXPECT_EQ(gRecords[i].Directory, kDirectory);
    }
}

TEST_F(WalkTest, UnknownActionCodesPassUnchanged) {
    NotifyBufferBuilder buffer;
    buffer.Add(0x7FFFFFFF, u"a").Add(0xFFFFFFFF, u"b");
    Walk(buffer);

    ASSERT_EQ(gRecords.size(), 2u);
    EXPECT_EQ(gRecords[0].Action, 0x7FFFFFFF);
    EXPECT_EQ(gRecords[1].Action, -1);
}

// ---- names: conversion to 8-bit text, exactly as on disk ------------------------------------

class WalkNameTest : public WalkTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(WalkNameTest, NameIsConvertedAndKeptWhole) {
    NotifyBufferBuilder buffer;
    buffer.Add(FILE_ACTION_MODIFIED, GetParam().name);
    Walk(buffer);

    ASSERT_EQ(gRecords.size(), 1u);
    EXPECT_EQ(gRecords[0].FileName, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WalkNameTest,
    ::testing::Values(NameCase{"Plain", u"setup.exe", "setup.exe"},
                      NameCase{"Subfolder", u"sub/deeper/setup.exe", "sub/deeper/setup.exe"},
                      // A blank at either end is part of the name: "setup.exe " is not "setup.exe".
                      NameCase{"OuterSpacesStay", u"  my setup.exe  ", "  my setup.exe  "},
                      NameCase{"TrailingBlankStays", u"setup.exe ", "setup.exe "},
                      NameCase{"ControlBytesAtBothEndsStay", u"\t\r\n\x01x.exe\x1f",
                               "\t\r\n\x01x.exe\x1f"},
                      NameCase{"OnlySpaces", u"    ", "    "}),
    [](const auto& row) { return std::string(row.param.label); });

// Characters beyond ASCII come out in the ANSI code page of the thread's locale, so what each
// becomes is the platform's: the table comes from the code page's own file.
class WalkCodePageTest : public WalkNameTest {
  protected:
    void SetUp() override {
        WalkNameTest::SetUp();
        UseTestCodePage();
    }
};

TEST_P(WalkCodePageTest, NameIsConvertedByTheThreadsCodePage) {
    NotifyBufferBuilder buffer;
    buffer.Add(FILE_ACTION_MODIFIED, GetParam().name);
    Walk(buffer);

    ASSERT_EQ(gRecords.size(), 1u);
    EXPECT_EQ(gRecords[0].FileName, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(CodePage, WalkCodePageTest, ::testing::ValuesIn(CodePageNameCases()),
                         [](const auto& row) { return std::string(row.param.label); });

// ---- renames: pairing the two halves, within a walk and across walks ----------------------

struct Entry {
    DWORD action;
    std::u16string name;
};

struct Expected {
    int action;
    std::string fileName;
    std::string oldFileName; // checked in action 5 records only
};

struct RenameCase {
    const char* label;
    std::vector<std::vector<Entry>> walks;
    std::vector<Expected> records;
};

class WalkRenameTest : public WalkTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(WalkRenameTest, NewNameCarriesTheLatestOldName) {
    for (const std::vector<Entry>& walk : GetParam().walks) {
        NotifyBufferBuilder buffer;
        for (const Entry& entry : walk)
            buffer.Add(entry.action, entry.name);
        Walk(buffer);
    }

    const std::vector<Expected>& expected = GetParam().records;
    ASSERT_EQ(gRecords.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gRecords[i].Action, expected[i].action);
        EXPECT_EQ(gRecords[i].FileName, expected[i].fileName);
        if (expected[i].action == FILE_ACTION_RENAMED_NEW_NAME) {
            EXPECT_EQ(gRecords[i].OldFileName, expected[i].oldFileName);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Renames, WalkRenameTest,
    ::testing::Values(
        RenameCase{"InOneBuffer",
                   {{{4, u"old.tmp"}, {5, u"new.exe"}}},
                   {{4, "old.tmp", ""}, {5, "new.exe", "old.tmp"}}},
        RenameCase{"SplitOverTwoWalks",
                   {{{3, u"a"}, {4, u"old.tmp"}}, {{5, u"new.exe"}}},
                   {{3, "a", ""}, {4, "old.tmp", ""}, {5, "new.exe", "old.tmp"}}},
        RenameCase{"TwoInOneBuffer",
                   {{{4, u"a1"}, {5, u"b1"}, {4, u"a2"}, {5, u"b2"}}},
                   {{4, "a1", ""}, {5, "b1", "a1"}, {4, "a2", ""}, {5, "b2", "a2"}}},
        RenameCase{"NewNameBeforeAnyOldName",
                   {{{3, u"x"}, {5, u"new.exe"}}},
                   {{3, "x", ""}, {5, "new.exe", ""}}},
        RenameCase{
            "NewNameLongAfterARename",
            {{{4, u"a"}, {5, u"b"}}, {{3, u"x"}}, {{1, u"y"}, {2, u"z"}}, {{5, u"c"}}},
            {{4, "a", ""}, {5, "b", "a"}, {3, "x", ""}, {1, "y", ""}, {2, "z", ""}, {5, "c", "a"}}},
        RenameCase{"OldNameKeepsItsBlanks",
                   {{{4, u" old "}, {5, u"new "}}},
                   {{4, " old ", ""}, {5, "new ", " old "}}}),
    [](const auto& row) { return std::string(row.param.label); });

// ---- the stop flag and a raising callback ----------------------------------------------------

NotifyBufferBuilder ThreeEntries() {
    NotifyBufferBuilder buffer;
    buffer.Add(3, u"one").Add(4, u"two").Add(3, u"three");
    return buffer;
}

TEST_F(WalkTest, FlagSetByACallbackEndsTheWalkAfterIt) {
    gOnRecord = [this](const TInfoCallBack&) { terminated_ = true; };
    Walk(ThreeEntries());
    EXPECT_EQ(FileNames(), std::vector<std::string>{"one"});
}

TEST_F(WalkTest, FlagAlreadySetStillDeliversTheFirstEntry) {
    terminated_ = true;
    Walk(ThreeEntries());
    EXPECT_EQ(FileNames(), std::vector<std::string>{"one"});
}

TEST_F(WalkTest, CallbackExceptionEndsTheWalkAndLeavesIt) {
    gOnRecord = [](const TInfoCallBack& info) {
        if (info.FileName == "two")
            throw std::runtime_error("callback failed");
    };
    EXPECT_THROW(Walk(ThreeEntries()), std::runtime_error);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"one", "two"}));
    // The action 4 entry whose own callback raised has still been kept.
    EXPECT_EQ(oldFileName_, "two");
}

TEST_F(WalkTest, MissingCallbackStillTracksRenames) {
    NotifyBufferBuilder buffer;
    buffer.Add(4, u"old").Add(3, u"x");
    WalkNotifications(buffer.Bytes(), kDirectory, oldFileName_, nullptr, nullptr);
    EXPECT_EQ(oldFileName_, "old");
}

// ---- damaged buffers: the walk never reads outside its buffer --------------------------------

struct DamageCase {
    const char* label;
    std::function<NotifyBufferBuilder()> build;
    std::vector<std::string> delivered;
};

class WalkDamageTest : public WalkTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(WalkDamageTest, WalkStopsBeforeAnEntryThatDoesNotFit) {
    // Each buffer is exactly as large as built, so that ASan sees any read past its end.
    const NotifyBufferBuilder buffer = GetParam().build();
    const std::vector<BYTE> exact(buffer.Bytes().begin(), buffer.Bytes().end());
    WalkNotifications(exact, kDirectory, oldFileName_, Record, [] { return false; });
    EXPECT_EQ(FileNames(), GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, WalkDamageTest,
    ::testing::Values(DamageCase{"ShorterThanAHeader", [] { return NotifyBufferBuilder(11); }, {}},
                      DamageCase{"EmptyBuffer", [] { return NotifyBufferBuilder(0); }, {}},
                      DamageCase{"NameReachesPastTheEnd",
                                 [] {
                                     NotifyBufferBuilder b(64);
                                     b.Add(3, u"a").Add(3, u"b");
                                     return b.SetNameLength(b.OffsetOf(1), 0xFFFFFFF0);
                                 },
                                 {"a"}},
                      DamageCase{"NameOneByteTooLong",
                                 [] {
                                     NotifyBufferBuilder b(12 + 6);
                                     b.Place(0, 3, u"abc");
                                     return b.SetNameLength(0, 7);
                                 },
                                 {}},
                      DamageCase{"NameEndsExactlyAtTheEnd",
                                 [] {
                                     NotifyBufferBuilder b(12 + 6);
                                     return b.Place(0, 3, u"abc");
                                 },
                                 {"abc"}},
                      DamageCase{"NextOffsetPastTheEnd",
                                 [] {
                                     NotifyBufferBuilder b(64);
                                     b.Add(3, u"a").Add(3, u"b").Add(3, u"c");
                                     return b.SetNext(b.OffsetOf(1), 0x7FFFFFFF);
                                 },
                                 {"a"}},
                      DamageCase{"NextHeaderStraddlesTheEnd",
                                 [] {
                                     NotifyBufferBuilder b(64);
                                     b.Add(3, u"a");
                                     return b.SetNext(0, 64 - 8);
                                 },
                                 {}},
                      DamageCase{"LastEntryEndsExactlyAtTheEnd",
                                 [] {
                                     NotifyBufferBuilder b(48 + 12 + 4);
                                     b.Place(0, 3, u"a").Place(48, 3, u"zz");
                                     return b.SetNext(0, 48);
                                 },
                                 {"a", "zz"}},
                      DamageCase{"UnalignedNextEntry",
                                 [] {
                                     NotifyBufferBuilder b(128);
                                     b.Place(0, 3, u"a").Place(101, 3, u"odd");
                                     return b.SetNext(0, 101);
                                 },
                                 {"a", "odd"}}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
