// Decoding inotify events into file actions: write runs, rename pairs, and the watch tree
// following folders that appear, move or leave. The events are made up; the tree is real.
#include "platform/posix/inotify/event_decoder.h"

#include "platform/posix/changes/notify_tables.h"
#include "tests/support/temp_dir.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/win32/utf.h"
#include "platform/posix/inotify/watch_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace nolvar::win32;
namespace fs = std::filesystem;

namespace {

// Pseudo-events that mark read() boundaries in a scripted sequence.
constexpr std::uint32_t kEndOfRead = 0;    // the read ends and the kernel queue is empty
constexpr std::uint32_t kMoreToRead = ~0u; // the read ends but more events follow

struct ScriptedEvent {
    std::uint32_t mask;
    std::uint32_t cookie;
    std::string name;
    std::string folder; // relative path of the watched folder the event comes from
};

struct Decoded {
    DWORD action;
    std::string name;
    bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
    return os << "{" << d.action << ", " << d.name << "}";
}

// Appends one event as the kernel lays it out: header, then the name padded with zeros.
void AppendEvent(std::vector<char>& buffer, int wd, std::uint32_t mask, std::uint32_t cookie,
                 const std::string& name) {
    const std::uint32_t len =
        name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 16) & ~15u);
    inotify_event header{wd, mask, cookie, len};
    const auto* raw = reinterpret_cast<const char*>(&header);
    buffer.insert(buffer.end(), raw, raw + sizeof header);
    std::string padded = name;
    padded.resize(len, '\0');
    buffer.insert(buffer.end(), padded.begin(), padded.end());
}

class DecoderFixture : public testing::Test {
  protected:
    void Arm(DWORD filter) {
        folderFd_.reset(::open(temp_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(::fstat(folderFd_.get(), &st), 0);
        inotifyFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        tree_ = std::make_unique<WatchTree>(folderFd_.get(), st.st_dev,
                                            InotifyMaskForFilter(filter, true), true);
        ASSERT_EQ(tree_->ArmAll(inotifyFd_.get()), 0);
        decoder_ = std::make_unique<EventDecoder>(*tree_, filter);
    }

    // The watch descriptor standing for a folder of the tree.
    int Wd(const std::string& folder) const {
        for (int wd = 1; wd < 256; ++wd)
            if (tree_->PathOf(wd) == folder)
                return wd;
        ADD_FAILURE() << "no watch for '" << folder << "'";
        return -1;
    }

    std::vector<Decoded> Run(const std::vector<ScriptedEvent>& script) {
        std::vector<DecodedChange> out;
        std::vector<char> read;
        auto endRead = [&](bool queueEmpty) {
            decoder_->Decode(read.data(), read.size(), out);
            read.clear();
            if (queueEmpty)
                decoder_->QueueDrained(out);
        };
        for (const ScriptedEvent& e : script) {
            if (e.mask == kEndOfRead || e.mask == kMoreToRead)
                endRead(e.mask == kEndOfRead);
            else
                AppendEvent(read, Wd(e.folder), e.mask, e.cookie, e.name);
        }
        endRead(true);
        std::vector<Decoded> result;
        result.reserve(out.size());
        for (const DecodedChange& c : out)
            result.push_back({c.action, std::string(c.name.begin(), c.name.end())});
        return result;
    }

    testing_support::TempDir temp_;
    UniqueFd folderFd_;
    UniqueFd inotifyFd_;
    std::unique_ptr<WatchTree> tree_;
    std::unique_ptr<EventDecoder> decoder_;
};

TEST_F(DecoderFixture, AFileWrittenInManyChunksGivesTwoEntries) {
    Arm(FILE_NOTIFY_CHANGE_LAST_WRITE);
    std::vector<ScriptedEvent> script;
    for (int i = 0; i < 10000; ++i) {
        script.push_back({IN_MODIFY, 0, "big.bin", ""});
        if (i % 500 == 499)
            script.push_back({kMoreToRead, 0, "", ""});
    }
    script.push_back({IN_CLOSE_WRITE, 0, "big.bin", ""});
    // The next write run of the same file is reported again.
    script.push_back({IN_MODIFY, 0, "big.bin", ""});
    EXPECT_EQ(Run(script), (std::vector<Decoded>{{3, "big.bin"}, {3, "big.bin"}, {3, "big.bin"}}));
}

struct SequenceCase {
    const char* label;
    DWORD filter;
    std::vector<ScriptedEvent> script;
    std::vector<Decoded> expected;
};

class SequenceTest : public DecoderFixture, public testing::WithParamInterface<SequenceCase> {
  protected:
    void SetUp() override {
        fs::create_directories(temp_.path() / "a" / "b");
        Arm(GetParam().filter);
    }
};

TEST_P(SequenceTest, ReportsWhatWindowsWould) {
    EXPECT_EQ(Run(GetParam().script), GetParam().expected);
}

constexpr DWORD kNames = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr DWORD kWrites = FILE_NOTIFY_CHANGE_LAST_WRITE;

INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceTest,
    testing::Values(
        SequenceCase{"rename_pair",
                     kNames,
                     {{IN_MOVED_FROM, 7, "x", ""}, {IN_MOVED_TO, 7, "y", ""}},
                     {{4, "x"}, {5, "y"}}},
        SequenceCase{
            "rename_pair_split_over_reads",
            kNames,
            {{IN_MOVED_FROM, 7, "x", ""}, {kMoreToRead, 0, "", ""}, {IN_MOVED_TO, 7, "y", ""}},
            {{4, "x"}, {5, "y"}}},
        SequenceCase{"rename_between_folders",
                     kNames,
                     {{IN_MOVED_FROM, 7, "x", "a"}, {IN_MOVED_TO, 7, "x", "a/b"}},
                     {{4, "a/x"}, {5, "a/b/x"}}},
        SequenceCase{
            "moved_out_when_queue_empties",
            kNames,
            {{IN_MOVED_FROM, 7, "x", ""}, {kEndOfRead, 0, "", ""}, {IN_CREATE, 0, "z", ""}},
            {{2, "x"}, {1, "z"}}},
        SequenceCase{"moved_out_then_other_event",
                     kNames,
                     {{IN_MOVED_FROM, 7, "x", ""}, {IN_CREATE, 0, "z", ""}},
                     {{2, "x"}, {1, "z"}}},
        SequenceCase{"cookies_differ",
                     kNames,
                     {{IN_MOVED_FROM, 7, "x", ""}, {IN_MOVED_TO, 8, "y", ""}},
                     {{2, "x"}, {1, "y"}}},
        SequenceCase{"moved_in", kNames, {{IN_MOVED_TO, 3, "y", "a"}}, {{1, "a/y"}}},
        SequenceCase{"file_rename_not_asked",
                     kWrites,
                     {{IN_MOVED_FROM, 7, "x", ""}, {IN_MOVED_TO, 7, "y", ""}},
                     {}},
        // A delete ends a write run, so the recreated file's first write is reported.
        SequenceCase{"delete_ends_write_run",
                     kWrites,
                     {{IN_MODIFY, 0, "f", ""}, {IN_DELETE, 0, "f", ""}, {IN_MODIFY, 0, "f", ""}},
                     {{3, "f"}, {3, "f"}}},
        SequenceCase{
            "write_runs_are_per_folder",
            kWrites,
            {{IN_MODIFY, 0, "f", "a"}, {IN_MODIFY, 0, "f", "a/b"}, {IN_MODIFY, 0, "f", "a"}},
            {{3, "a/f"}, {3, "a/b/f"}}},
        // Events about a watched folder itself carry no name and report nothing.
        SequenceCase{"self_events",
                     kNames | kWrites,
                     {{IN_DELETE_SELF, 0, "", "a/b"},
                      {IN_MOVE_SELF, 0, "", ""},
                      {IN_ATTRIB | IN_ISDIR, 0, "", "a"}},
                     {}}),
    [](const auto& row) { return row.param.label; });

class TreeFollowingTest : public DecoderFixture {
  protected:
    void SetUp() override {
        fs::create_directories(temp_.path() / "a" / "b");
        Arm(FILE_NOTIFY_CHANGE_LAST_WRITE);
    }
};

// The rename's halves name places; the folder's own event after them says which folder moved.
TEST_F(TreeFollowingTest, RenamedFolderCarriesItsSubfoldersAlong) {
    const int deep = Wd("a/b");
    std::vector<char> read;
    AppendEvent(read, Wd(""), IN_MOVED_FROM | IN_ISDIR, 9, "a");
    AppendEvent(read, Wd(""), IN_MOVED_TO | IN_ISDIR, 9, "renamed");
    AppendEvent(read, Wd("a"), IN_MOVE_SELF, 0, "");
    AppendEvent(read, deep, IN_CLOSE_WRITE, 0, "f.exe");
    std::vector<DecodedChange> out;
    decoder_->Decode(read.data(), read.size(), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, u"renamed/b/f.exe");
}

TEST_F(TreeFollowingTest, FolderMovedOutOfTheTreeIsNoLongerReported) {
    const int deep = Wd("a/b");
    const std::size_t watches = tree_->WatchCount();
    const testing_support::TempDir elsewhere;
    fs::rename(temp_.path() / "a", elsewhere.path() / "a");
    std::vector<char> read;
    AppendEvent(read, Wd(""), IN_MOVED_FROM | IN_ISDIR, 9, "a");
    AppendEvent(read, Wd("a"), IN_MOVE_SELF, 0, "");
    std::vector<DecodedChange> out;
    decoder_->Decode(read.data(), read.size(), out);
    decoder_->QueueDrained(out);

    read.clear();
    AppendEvent(read, deep, IN_CLOSE_WRITE, 0, "f.exe");
    decoder_->Decode(read.data(), read.size(), out);
    EXPECT_TRUE(out.empty());
    // Its watches go once the queue has been drained again without the rename's other half.
    decoder_->QueueDrained(out);
    EXPECT_EQ(tree_->WatchCount(), watches - 2);
}

// The second half of a folder rename read only after the queue looked empty: the folder
// keeps its watches meanwhile and takes its new place in the tree.
TEST_F(TreeFollowingTest, RenameHalvesSplitByADrainedQueueStillMoveTheFolder) {
    const int deep = Wd("a/b");
    const std::size_t watches = tree_->WatchCount();
    fs::rename(temp_.path() / "a", temp_.path() / "renamed");
    const int moved = Wd("a");
    std::vector<char> read;
    AppendEvent(read, Wd(""), IN_MOVED_FROM | IN_ISDIR, 9, "a");
    std::vector<DecodedChange> out;
    decoder_->Decode(read.data(), read.size(), out);
    decoder_->QueueDrained(out);

    read.clear();
    AppendEvent(read, Wd(""), IN_MOVED_TO | IN_ISDIR, 9, "renamed");
    AppendEvent(read, moved, IN_MOVE_SELF, 0, "");
    AppendEvent(read, deep, IN_CLOSE_WRITE, 0, "f.exe");
    decoder_->Decode(read.data(), read.size(), out);
    decoder_->QueueDrained(out);
    decoder_->QueueDrained(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, u"renamed/b/f.exe");
    EXPECT_EQ(tree_->WatchCount(), watches);
}

TEST_F(TreeFollowingTest, DroppedWatchAndOverflowAreNoticed) {
    const int deep = Wd("a/b");
    std::vector<char> read;
    AppendEvent(read, deep, IN_IGNORED, 0, "");
    AppendEvent(read, deep, IN_CLOSE_WRITE, 0, "late");
    std::vector<DecodedChange> out;
    decoder_->Decode(read.data(), read.size(), out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(tree_->PathOf(deep).has_value());

    EXPECT_FALSE(decoder_->NeedsRescan());
    read.clear();
    AppendEvent(read, -1, IN_Q_OVERFLOW, 0, "");
    decoder_->Decode(read.data(), read.size(), out);
    EXPECT_TRUE(decoder_->NeedsRescan());
    decoder_->Reset();
    EXPECT_FALSE(decoder_->NeedsRescan());
}

// A folder made and filled before its creation event is read: what it already holds is
// reported, and it and its subfolders are watched from then on.
TEST_F(TreeFollowingTest, NewFolderIsWatchedAndItsContentReported) {
    fs::create_directories(temp_.path() / "n" / "m");
    testing_support::writeFile(temp_.path() / "n" / "m" / "x.exe", "MZP");
    testing_support::writeFile(temp_.path() / "n" / "top.exe", "MZP");
    const std::size_t watches = tree_->WatchCount();
    std::vector<char> read;
    AppendEvent(read, Wd(""), IN_CREATE | IN_ISDIR, 0, "n");
    std::vector<DecodedChange> out;
    decoder_->Decode(read.data(), read.size(), out);

    std::vector<std::u16string> names;
    for (const auto& c : out) {
        EXPECT_EQ(c.action, FILE_ACTION_MODIFIED);
        names.push_back(c.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"n/m/x.exe", u"n/top.exe"}));
    EXPECT_EQ(tree_->WatchCount(), watches + 2);
    EXPECT_GT(Wd("n/m"), 0);
}

// The listing of a new folder found a subfolder, which is then deleted or moved away and
// another made in its place, all read before the queue empties: the creation event is the
// new folder's, not the listed one's, and what the new folder holds is reported.
TEST_F(TreeFollowingTest, FolderMadeWhereAListedOneWasIsArmed) {
    const testing_support::TempDir elsewhere;
    for (const std::uint32_t leaves : {IN_DELETE, IN_MOVED_FROM}) {
        const std::string top = leaves == IN_DELETE ? "deleted" : "moved";
        SCOPED_TRACE(top);
        fs::create_directories(temp_.path() / top / "m");
        std::vector<char> read;
        AppendEvent(read, Wd(""), IN_CREATE | IN_ISDIR, 0, top);
        std::vector<DecodedChange> out;
        decoder_->Decode(read.data(), read.size(), out);
        const int listed = Wd(top + "/m");

        if (leaves == IN_DELETE)
            fs::remove(temp_.path() / top / "m");
        else
            fs::rename(temp_.path() / top / "m", elsewhere.path() / "m");
        fs::create_directory(temp_.path() / top / "m");
        testing_support::writeFile(temp_.path() / top / "m" / "x.exe", "MZP");
        read.clear();
        AppendEvent(read, Wd(top), leaves | IN_ISDIR, 5, "m");
        AppendEvent(read, listed, leaves == IN_DELETE ? IN_IGNORED : IN_MOVE_SELF, 0, "");
        AppendEvent(read, Wd(top), IN_CREATE | IN_ISDIR, 0, "m");
        out.clear();
        decoder_->Decode(read.data(), read.size(), out);
        decoder_->QueueDrained(out);

        const std::u16string file = Utf8ToUtf16(top + "/m/x.exe");
        EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                                [&](const DecodedChange& c) { return c.name == file; }));
        EXPECT_NE(Wd(top + "/m"), listed);
    }
}

} // namespace
