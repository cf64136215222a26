// The tables that map notify filters to inotify masks and inotify events to file actions.
#include "platform/posix/changes/notify_tables.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <initializer_list>

using namespace nolvar::win32;

namespace {

ActionList Actions(std::initializer_list<DWORD> actions) {
    ActionList list;
    for (DWORD a : actions)
        list.Add(a);
    return list;
}

constexpr DWORD kFileName = FILE_NOTIFY_CHANGE_FILE_NAME;
constexpr DWORD kDirName = FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr DWORD kAttributes = FILE_NOTIFY_CHANGE_ATTRIBUTES;
constexpr DWORD kSize = FILE_NOTIFY_CHANGE_SIZE;
constexpr DWORD kLastWrite = FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kCreation = FILE_NOTIFY_CHANGE_CREATION;
constexpr DWORD kSecurity = FILE_NOTIFY_CHANGE_SECURITY;

struct MaskCase {
    const char* label;
    DWORD filter;
    bool subtree;
    std::uint32_t required;  // bits that must be watched
    std::uint32_t forbidden; // bits that must not be
};

class MaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, WatchesWhatTheFilterNeedsAndNoMore) {
    const MaskCase& c = GetParam();
    const std::uint32_t mask = InotifyMaskForFilter(c.filter, c.subtree);
    EXPECT_EQ(mask & c.required, c.required);
    EXPECT_EQ(mask & c.forbidden, 0u);
    EXPECT_TRUE(mask & IN_ONLYDIR);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, MaskTest,
    testing::Values(
        // The system's own filter over a whole tree: writes, plus what keeps the tree watched.
        MaskCase{"last_write_tree", kLastWrite, true,
                 IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO,
                 IN_ATTRIB | IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE},
        MaskCase{"last_write_one_folder", kLastWrite, false, IN_MODIFY | IN_CLOSE_WRITE,
                 IN_CREATE | IN_MOVED_TO | IN_ATTRIB},
        MaskCase{"file_name", kFileName, false, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO,
                 IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB},
        MaskCase{"dir_name", kDirName, false, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO,
                 IN_MODIFY | IN_ATTRIB},
        MaskCase{"attributes", kAttributes, false, IN_ATTRIB, IN_MODIFY | IN_CREATE},
        MaskCase{"security", kSecurity, false, IN_ATTRIB, IN_MODIFY | IN_CREATE},
        MaskCase{"size", kSize, false, IN_MODIFY | IN_CLOSE_WRITE, IN_ATTRIB | IN_CREATE},
        MaskCase{"creation", kCreation, false, IN_CREATE, IN_MODIFY | IN_ATTRIB},
        // Reading a file must never report it: a reader of reported files would loop.
        MaskCase{"last_access", FILE_NOTIFY_CHANGE_LAST_ACCESS, false, 0,
                 IN_ACCESS | IN_MODIFY | IN_OPEN}),
    [](const auto& row) { return row.param.label; });

struct EventCase {
    const char* label;
    std::uint32_t mask;
    DWORD filter;
    bool writing;
    ActionList expected;
    bool writingAfter;
};

class EventActionsTest : public testing::TestWithParam<EventCase> {};

TEST_P(EventActionsTest, MapsToWindowsActions) {
    const EventCase& c = GetParam();
    const EventActions result = ActionsForEvent(c.mask, c.filter, c.writing);
    EXPECT_EQ(result.actions, c.expected);
    EXPECT_EQ(result.writingAfter, c.writingAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventActionsTest,
    testing::Values(
        // LAST_WRITE: once when the content starts changing, once when the writer closes.
        EventCase{"first_modify", IN_MODIFY, kLastWrite, false, Actions({3}), true},
        EventCase{"later_modify", IN_MODIFY, kLastWrite, true, Actions({}), true},
        EventCase{"close_after_write", IN_CLOSE_WRITE, kLastWrite, true, Actions({3}), false},
        EventCase{"close_without_write", IN_CLOSE_WRITE, kLastWrite, false, Actions({3}), false},
        EventCase{"create_last_write", IN_CREATE, kLastWrite, false, Actions({}), false},
        EventCase{"delete_last_write", IN_DELETE, kLastWrite, true, Actions({}), false},
        EventCase{"attrib_last_write", IN_ATTRIB, kLastWrite, false, Actions({}), false},
        // SIZE: the same write run, but a close reports only when something was written.
        EventCase{"size_first_modify", IN_MODIFY, kSize, false, Actions({3}), true},
        EventCase{"size_close_after_write", IN_CLOSE_WRITE, kSize, true, Actions({3}), false},
        EventCase{"size_close_without_write", IN_CLOSE_WRITE, kSize, false, Actions({}), false},
        // Names: files under FILE_NAME, folders under DIR_NAME only.
        EventCase{"file_created", IN_CREATE, kFileName, false, Actions({1}), false},
        EventCase{"file_deleted", IN_DELETE, kFileName, false, Actions({2}), false},
        EventCase{"file_moved_out", IN_MOVED_FROM, kFileName, false, Actions({2}), false},
        EventCase{"file_moved_in", IN_MOVED_TO, kFileName, false, Actions({1}), false},
        EventCase{"folder_created_file_name", IN_CREATE | IN_ISDIR, kFileName, false, Actions({}),
                  false},
        EventCase{"folder_created", IN_CREATE | IN_ISDIR, kDirName, false, Actions({1}), false},
        EventCase{"folder_deleted", IN_DELETE | IN_ISDIR, kDirName, false, Actions({2}), false},
        EventCase{"file_created_dir_name", IN_CREATE, kDirName, false, Actions({}), false},
        // The other filters all report "modified".
        EventCase{"attributes", IN_ATTRIB, kAttributes, false, Actions({3}), false},
        EventCase{"security", IN_ATTRIB | IN_ISDIR, kSecurity, false, Actions({3}), false},
        EventCase{"creation", IN_CREATE, kCreation, false, Actions({3}), false},
        EventCase{"created_name_and_creation", IN_CREATE, kFileName | kCreation, false,
                  Actions({1, 3}), false},
        EventCase{"modify_not_asked", IN_MODIFY, kFileName, false, Actions({}), true}),
    [](const auto& row) { return row.param.label; });

struct FoundCase {
    const char* label;
    bool isFolder;
    DWORD filter;
    ActionList expected;
};

class FoundEntryTest : public testing::TestWithParam<FoundCase> {};

TEST_P(FoundEntryTest, ReportsWhatTheNewFolderAlreadyHeld) {
    const FoundCase& c = GetParam();
    EXPECT_EQ(ActionsForFoundEntry(c.isFolder, c.filter), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Found, FoundEntryTest,
    testing::Values(FoundCase{"file_last_write", false, kLastWrite, Actions({3})},
                    FoundCase{"file_name_and_write", false, kFileName | kLastWrite,
                              Actions({1, 3})},
                    FoundCase{"folder_last_write", true, kLastWrite, Actions({})},
                    FoundCase{"folder_dir_name", true, kDirName, Actions({1})},
                    FoundCase{"file_attributes_only", false, kAttributes, Actions({})}),
    [](const auto& row) { return row.param.label; });

TEST(RenameIsReported, FollowsTheNameFilterOfTheKind) {
    EXPECT_TRUE(RenameIsReported(false, kFileName));
    EXPECT_FALSE(RenameIsReported(false, kDirName | kLastWrite));
    EXPECT_TRUE(RenameIsReported(true, kDirName));
    EXPECT_FALSE(RenameIsReported(true, kFileName));
}

} // namespace
