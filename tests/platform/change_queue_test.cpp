// The changes a folder handle holds between requests: layout, partial delivery, repeats.
#include "platform/posix/changes/change_queue.h"

#include "tests/platform/watched_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using nolvar::win32::ChangeQueue;

namespace {

struct Buffer {
    alignas(DWORD) unsigned char bytes[4097];
    Buffer() { std::memset(bytes, 0, sizeof bytes); }
};

std::vector<Change> Drain(ChangeQueue& queue, DWORD length = 4097) {
    Buffer buffer;
    const DWORD bytes = queue.Fill(buffer.bytes, length);
    return ParseRecords(buffer.bytes, bytes, length);
}

TEST(ChangeQueue, WritesAlignedRecordsWithExactLengths) {
    ChangeQueue queue;
    queue.Add(FILE_ACTION_MODIFIED, u"a");      // 14 bytes, padded to 16
    queue.Add(FILE_ACTION_ADDED, u"sub/b.exe"); // 30 bytes, padded to 32
    queue.Add(FILE_ACTION_REMOVED, u"cc");      // 16 bytes, last: not padded
    Buffer buffer;
    const DWORD bytes = queue.Fill(buffer.bytes, sizeof buffer.bytes);
    EXPECT_EQ(bytes, 16u + 32u + 16u);
    DWORD field;
    std::memcpy(&field, buffer.bytes, 4);
    EXPECT_EQ(field, 16u);
    std::memcpy(&field, buffer.bytes + 16, 4);
    EXPECT_EQ(field, 32u);
    std::memcpy(&field, buffer.bytes + 48, 4);
    EXPECT_EQ(field, 0u);
    std::memcpy(&field, buffer.bytes + 48 + 8, 4);
    EXPECT_EQ(field, 4u);
    // Nothing is written past the last record.
    EXPECT_EQ(buffer.bytes[bytes], 0);
    EXPECT_EQ(ParseRecords(buffer.bytes, bytes, sizeof buffer.bytes),
              (std::vector<Change>{{3, "a"}, {1, "sub/b.exe"}, {2, "cc"}}));
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.HeldBytes(), 0u);
}

TEST(ChangeQueue, WhatDoesNotFitStaysForTheNextRequest) {
    ChangeQueue queue;
    for (char16_t c = u'a'; c <= u'j'; ++c)
        queue.Add(FILE_ACTION_MODIFIED, std::u16string(20, c)); // 52 bytes each
    std::vector<Change> all;
    int requests = 0;
    while (!queue.Empty()) {
        const auto part = Drain(queue, 120); // two records per request
        ASSERT_FALSE(part.empty());
        EXPECT_LE(part.size(), 2u);
        all.insert(all.end(), part.begin(), part.end());
        ++requests;
    }
    EXPECT_EQ(requests, 5);
    ASSERT_EQ(all.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(all[i].name, std::string(20, static_cast<char>('a' + i)));
}

TEST(ChangeQueue, AnEntryLargerThanTheBufferIsDroppedWithNothingWritten) {
    ChangeQueue queue;
    queue.Add(FILE_ACTION_MODIFIED, std::u16string(100, u'x'));
    queue.Add(FILE_ACTION_MODIFIED, u"small");
    Buffer buffer;
    EXPECT_EQ(queue.Fill(buffer.bytes, 64), 0u);
    for (unsigned char b : buffer.bytes)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(Drain(queue, 64), (std::vector<Change>{{3, "small"}}));
}

struct RepeatCase {
    const char* label;
    std::vector<Change> added;
    std::vector<Change> held;
};

class RepeatTest : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatTest, DropsOnlyTrueRepeats) {
    ChangeQueue queue;
    for (const Change& c : GetParam().added)
        queue.Add(c.action, std::u16string(c.name.begin(), c.name.end()));
    EXPECT_EQ(Drain(queue), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RepeatTest,
    testing::Values(
        RepeatCase{"same_modify_twice", {{3, "f"}, {3, "g"}, {3, "f"}}, {{3, "f"}, {3, "g"}}},
        RepeatCase{"listing_race_added_twice",
                   {{1, "d/x"}, {3, "d/x"}, {1, "d/x"}, {3, "d/x"}},
                   {{1, "d/x"}, {3, "d/x"}}},
        // A file that comes and goes must not be reported as merely gone.
        RepeatCase{
            "added_removed_added", {{1, "f"}, {2, "f"}, {1, "f"}}, {{1, "f"}, {2, "f"}, {1, "f"}}},
        RepeatCase{"modified_again_after_recreation",
                   {{3, "f"}, {2, "f"}, {1, "f"}, {3, "f"}},
                   {{3, "f"}, {2, "f"}, {1, "f"}, {3, "f"}}},
        // Rename halves are never merged, and a new file under a renamed-to name is new.
        RepeatCase{"renames_kept",
                   {{4, "a"}, {5, "b"}, {4, "a"}, {5, "b"}},
                   {{4, "a"}, {5, "b"}, {4, "a"}, {5, "b"}}},
        RepeatCase{"modify_after_rename_onto",
                   {{3, "b"}, {4, "a"}, {5, "b"}, {3, "b"}},
                   {{3, "b"}, {4, "a"}, {5, "b"}, {3, "b"}}}),
    [](const auto& row) { return row.param.label; });

TEST(ChangeQueue, AnEntryAlreadyDeliveredIsNoRepeat) {
    ChangeQueue queue;
    queue.Add(FILE_ACTION_MODIFIED, u"f");
    queue.Add(FILE_ACTION_MODIFIED, u"g");
    ASSERT_EQ(Drain(queue, 16).size(), 1u); // takes f only; g stays held
    // f is no longer held, so a new change of f must be reported again; g still is.
    EXPECT_TRUE(queue.Add(FILE_ACTION_MODIFIED, u"f"));
    EXPECT_FALSE(queue.Add(FILE_ACTION_MODIFIED, u"g"));
    EXPECT_EQ(Drain(queue), (std::vector<Change>{{3, "g"}, {3, "f"}}));
}

} // namespace
