// Filesystems mounted inside the watched tree, in a mount namespace made for the test: the
// watch stays on the watched folder's filesystem, so each mount point is a folder it does not
// see into, and the program names it, whether it was mounted before the watch or during it.
#include "platform/posix/changes/serving_backend.h"
#include "platform/posix/fanotify/fanotify_watch.h"
#include "tests/cli/child_process.h"
#include "tests/support/fanotify_required.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nolvar::win32::ChangeBackend;
using nolvar::win32::ChangeBackendName;
using testing_support::ChildProcess;
using testing_support::countLines;
using testing_support::TempDir;

const std::string kProgram = NOLVAR_WATCH_PATH;

// Mounts a tmpfs on "early", then becomes the watcher; a helper mounts one on "late" once the
// test has made the file "go" (or gives up after 10 s, so that nothing is left behind).
const char* const kScript = R"(
mount -t tmpfs early "$1/early" || exit 3
mkdir "$1/early/inner" && mount -t tmpfs inner "$1/early/inner" || exit 3
( i=0
  while [ ! -e "$3" ]; do
    i=$((i + 1)); [ $i -gt 1000 ] && exit 0
    sleep 0.01
  done
  mount -t tmpfs late "$1/late" ) &
exec "$2" "$1"
)";

std::string WhyNoMounts() {
    if (std::system("/usr/bin/unshare -m true 2>/dev/null") != 0)
        return "this process may not make a mount namespace";
    return {};
}

class FilesystemMountedInside : public testing::TestWithParam<ChangeBackend> {};

TEST_P(FilesystemMountedInside, IsNamedOnceWhetherMountedBeforeOrDuring) {
    if (const std::string why = WhyNoMounts(); !why.empty())
        GTEST_SKIP() << why;
    TempDir temp;
    const std::string w = temp / "w";
    const std::string go = temp / "go";
    if (GetParam() == ChangeBackend::Fanotify) {
        const std::string reason = nolvar::win32::FanotifyUnavailableReason(temp.path().c_str());
        if (!reason.empty()) {
            testing_support::FailWhereFanotifyIsRequired(reason);
            GTEST_SKIP() << "fanotify row: " << reason;
        }
    }
    fs::create_directories(w + "/early");
    fs::create_directories(w + "/late");
    fs::create_directories(w + "/plain");
    ::setenv("NOLVAR_CHANGE_BACKEND", ChangeBackendName(GetParam()), 1);
    ChildProcess child("/usr/bin/unshare", {"-m", "--propagation", "private", "sh", "-c", kScript,
                                            "sh", w, kProgram, go});
    ::unsetenv("NOLVAR_CHANGE_BACKEND");
    ASSERT_TRUE(child.readUntil([&] { return child.err().find("watching ") != std::string::npos; }))
        << child.err();
    const std::string reason = ": not watched: It is on another filesystem (a mount or a "
                               "subvolume), and a watch stays on the filesystem of its folder";
    const std::string early = "nolvar-watch: " + w + "/early" + reason;
    const std::string late = "nolvar-watch: " + w + "/late" + reason;
    EXPECT_TRUE(child.readUntil([&] { return countLines(child.err(), early) > 0; })) << child.err();

    std::ofstream(go).put('\n');
    EXPECT_TRUE(child.readUntil([&] { return countLines(child.err(), late) > 0; })) << child.err();
    // Once each, and nothing for what lies below a mount or beside it.
    child.readUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(countLines(child.err(), early), 1) << child.err();
    EXPECT_EQ(countLines(child.err(), late), 1) << child.err();
    EXPECT_EQ(child.err().find("/inner"), std::string::npos) << child.err();
    EXPECT_EQ(child.err().find("/plain"), std::string::npos) << child.err();
}

INSTANTIATE_TEST_SUITE_P(Backends, FilesystemMountedInside,
                         testing::Values(ChangeBackend::Inotify, ChangeBackend::Fanotify),
                         [](const auto& row) { return std::string(ChangeBackendName(row.param)); });

} // namespace
