// Both backends watch the same tree at once while a script of tree operations runs on it; every
// file that ends up in the tree must be reported by both or by neither. Scripts cover what the
// two kernels show differently: writes through a bind mount of a folder from outside the tree,
// a watched folder reached through a link that is pointed elsewhere and back, moves in and out,
// exchanges and deletes. Where a kernel cannot show a case to one backend, the row says so.
//
// The program runs in a mount namespace of its own (see main), so that its bind mounts stay
// private; where one cannot be had, the rows that mount are skipped.
#include <windows.h>

#include "platform/posix/changes/change_backend.h"
#include "tests/platform/change_backends.h"
#include "tests/platform/watched_folder.h"
#include "tests/support/fanotify_required.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace nolvar::win32;
using testing_support::TempDir;
using testing_support::writeFile;

bool gPrivateMounts = false;

constexpr DWORD kWindowFilter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;
const char* const kMarker = "zz-end-of-script";

struct Script {
    const char* name;
    // One operation a line, paths relative to the scratch folder, whose "w" is the tree and
    // "out" lies outside it; "root" is the link the watch is given, pointing at "w":
    //   mkdir P | write P | mv P Q | exchange P Q | rm P | bind P Q | away | back
    // and "watch", where both watches start (before the first operation when it is left out).
    const char* operations;
};

const Script kScripts[] = {
    {"WriteInNewFolders", "mkdir w/a\nmkdir w/a/b\nwrite w/a/b/x.exe\nwrite w/y.exe"},
    {"FolderMovedInFromOutside", "mkdir out/d\nwrite out/d/x.exe\nmv out/d w/d\nwrite w/d/z.exe"},
    {"FolderMovedOutAndBack",
     "mkdir w/d\nwrite w/d/a.exe\nmv w/d out/d\nwrite out/d/b.exe\nmv out/d w/d"},
    {"FoldersExchangedWithOneOutside",
     "mkdir w/in\nmkdir out/other\nwrite out/other/x.exe\nexchange w/in out/other\n"
     "write w/in/y.exe"},
    {"FileRenamedIntoPlaceThenFolderDeleted",
     "mkdir w/t\nwrite w/t/tmp.part\nmv w/t/tmp.part w/final.exe\nrm w/t"},
    {"WriteThroughABindMountOfAFolderOutside",
     "mkdir out/src\nmkdir w/bm\nbind out/src w/bm\nwatch\nwrite w/bm/x.exe\n"
     "write out/src/y.exe"},
    {"RootLinkPointedElsewhereAndBack",
     "write w/before.exe\naway\nwrite w/meanwhile.exe\nback\nwrite w/after.exe"},
};

class AgreementTest : public testing::TestWithParam<Script> {
  protected:
    void SetUp() override {
        if (const std::string reason = FanotifySkipReason(); !reason.empty()) {
            testing_support::FailWhereFanotifyIsRequired(reason);
            GTEST_SKIP() << "both backends are needed: " << reason;
        }
        if (std::string(GetParam().operations).find("bind") != std::string::npos && !gPrivateMounts)
            GTEST_SKIP() << "no mount namespace of its own for the bind mount";
        fs::create_directories(base() / "w");
        fs::create_directories(base() / "out");
        fs::create_directory_symlink("w", base() / "root");
    }
    void TearDown() override {
        for (const std::string& mountPoint : mounts_)
            ::umount2(mountPoint.c_str(), MNT_DETACH);
    }

    fs::path base() const { return temp_.path(); }

    void Run(const std::string& operation) {
        std::istringstream words(operation);
        std::string verb, a, b;
        words >> verb >> a >> b;
        const fs::path p = base() / a;
        const fs::path q = base() / b;
        if (verb == "mkdir")
            fs::create_directory(p);
        else if (verb == "write")
            writeFile(p, "MZP-agreement");
        else if (verb == "mv")
            fs::rename(p, q);
        else if (verb == "exchange")
            ASSERT_EQ(::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, q.c_str(), RENAME_EXCHANGE), 0);
        else if (verb == "rm")
            fs::remove_all(p);
        else if (verb == "bind") {
            ASSERT_EQ(::mount(p.c_str(), q.c_str(), nullptr, MS_BIND, nullptr), 0);
            mounts_.push_back(q.string());
        } else if (verb == "away" || verb == "back") {
            fs::create_directories(base() / "elsewhere");
            const fs::path swap = base() / "root.new";
            fs::create_directory_symlink(verb == "away" ? "elsewhere" : "w", swap);
            fs::rename(swap, base() / "root");
            // The watch must see the link away before it comes back.
            ::usleep(200'000);
        } else
            FAIL() << "unknown operation " << operation;
    }

    // The paths a watch reported as to be tested, until the marker.
    static std::set<std::string> Collect(WatchedFolder& watched) {
        std::set<std::string> reported;
        for (const Change& c :
             watched.CollectUntil(kMarker, std::nullopt, std::chrono::seconds(10))) {
            if (c.action == FILE_ACTION_ADDED || c.action == FILE_ACTION_MODIFIED ||
                c.action == FILE_ACTION_RENAMED_NEW_NAME)
                reported.insert(c.name);
        }
        return reported;
    }

    TempDir temp_;
    std::vector<std::string> mounts_;
};

TEST_P(AgreementTest, EveryFileLeftInTheTreeIsReportedByBothOrByNeither) {
    std::vector<std::string> lines;
    std::istringstream script(GetParam().operations);
    for (std::string line; std::getline(script, line);)
        lines.push_back(line);
    const auto watchAt = std::find(lines.begin(), lines.end(), "watch");
    const bool watchedFirst = watchAt == lines.end();
    const std::vector<std::string> before(lines.begin(), watchedFirst ? lines.begin() : watchAt);
    const std::vector<std::string> after(watchedFirst ? lines.begin() : watchAt + 1, lines.end());
    for (const std::string& line : before)
        ASSERT_NO_FATAL_FAILURE(Run(line));

    const std::string root = (base() / "root").string();
    ForceChangeBackend(ChangeBackend::Inotify);
    WatchedFolder inotify(root, kWindowFilter);
    ASSERT_TRUE(inotify.Request());
    ForceChangeBackend(ChangeBackend::Fanotify);
    WatchedFolder fanotify(root, kWindowFilter);
    ASSERT_TRUE(fanotify.Request());
    ForceChangeBackend(std::nullopt);

    for (const std::string& line : after)
        ASSERT_NO_FATAL_FAILURE(Run(line));
    writeFile(base() / "w" / kMarker, "");

    const std::set<std::string> byInotify = Collect(inotify);
    const std::set<std::string> byFanotify = Collect(fanotify);
    ASSERT_TRUE(byInotify.count(kMarker)) << "inotify never reported the script's end";
    ASSERT_TRUE(byFanotify.count(kMarker)) << "fanotify never reported the script's end";
    for (const auto& entry : fs::recursive_directory_iterator(base() / "w")) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = fs::relative(entry.path(), base() / "w").string();
        EXPECT_EQ(byInotify.count(name), byFanotify.count(name))
            << name << ": inotify " << (byInotify.count(name) ? "reported" : "missed")
            << " it, fanotify " << (byFanotify.count(name) ? "reported" : "missed") << " it";
        EXPECT_TRUE(byInotify.count(name)) << name << " was missed by both";
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, AgreementTest, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& row) {
                             return std::string(row.param.name);
                         });

} // namespace

// The bind mounts stay in this process's own mount namespace, taken before any thread starts.
int main(int argc, char** argv) {
    gPrivateMounts = ::unshare(CLONE_NEWNS) == 0 &&
                     ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
