// How executables arrive in a watched folder, end to end through the console program: written
// under a temporary name and renamed into place, moved in, linked in, carried by rsync, and
// the tree operations that move folders under a running watch. Each one must be printed at
// its final path.
#include "base/name_escape.h"
#include "tests/cli/backend_lines.h"
#include "tests/cli/child_process.h"
#include "platform/posix/fanotify/fanotify_watch.h"
#include "platform/posix/changes/serving_backend.h"
#include "tests/support/deep_path.h"
#include "tests/support/fanotify_required.h"
#include "tests/support/temp_dir.h"
#include "platform/posix/fd/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using nolvar::posix::UniqueFd;
using nolvar::win32::ChangeBackend;
using nolvar::win32::ChangeBackendName;
using nolvar::win32::FanotifyUnavailableReason;

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::completeLines;
using testing_support::DeepPath;
using testing_support::FoldersForLength;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kProgram = NOLVAR_WATCH_PATH;
const std::string kExecutable("MZ\x90\0\3\0\0\0", 8);

/// A watched folder "w" and a folder "out" beside it on the same filesystem.
class Arrival {
  public:
    Arrival() {
        fs::create_directories(w());
        fs::create_directories(out());
    }
    fs::path w(const std::string& p = "") const {
        return p.empty() ? temp_.path() / "w" : temp_.path() / "w" / p;
    }
    fs::path out(const std::string& p = "") const {
        return p.empty() ? temp_.path() / "out" : temp_.path() / "out" / p;
    }

    /// Starts the program on w, with the change layer's backend forced when backend is given.
    void Start(std::optional<ChangeBackend> backend = std::nullopt) {
        if (backend)
            ::setenv("NOLVAR_CHANGE_BACKEND", ChangeBackendName(*backend), 1);
        child_ = std::make_unique<ChildProcess>(kProgram, std::vector<std::string>{w().string()});
        ::unsetenv("NOLVAR_CHANGE_BACKEND");
        AwaitWatching();
    }

    /// Starts the program on w as an ordinary user would run it: the same user, without the
    /// rights that let root read any folder or use fanotify.
    void StartWithoutRights() {
        child_ = std::make_unique<ChildProcess>(
            "/usr/bin/setpriv", std::vector<std::string>{"--inh-caps=-all", "--bounding-set=-all",
                                                         "--", kProgram, w().string()});
        AwaitWatching();
    }

    void AwaitWatching() {
        ASSERT_TRUE(child_->readUntil([&] {
            return child_->err().find("watching ") != std::string::npos;
        })) << "stderr: "
            << child_->err();
    }

    /// Waits until every path of expected has been printed; returns what was printed.
    std::set<std::string> AwaitPrinted(const std::set<std::string>& expected) {
        std::set<std::string> printed;
        child_->readUntil([&] {
            const auto lines = completeLines(child_->out());
            printed = {lines.begin(), lines.end()};
            return std::includes(printed.begin(), printed.end(), expected.begin(), expected.end());
        });
        return printed;
    }
    const std::string& Err() const { return child_->err(); }
    ChildProcess& Child() { return *child_; }

  private:
    TempDir temp_;
    std::unique_ptr<ChildProcess> child_;
};

void Exe(const fs::path& p) {
    writeFile(p, kExecutable);
}

// Written unnamed, then given its name: the file is never written under a name at all.
void WriteUnnamedThenLink(const fs::path& folder, const fs::path& name) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd) << "O_TMPFILE";
    ASSERT_EQ(::write(fd.get(), kExecutable.data(), kExecutable.size()),
              static_cast<ssize_t>(kExecutable.size()));
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd.get());
    ASSERT_EQ(::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW), 0);
}

struct ArrivalCase {
    const char* label;
    std::function<void(const Arrival&)> before; // before the watch starts
    std::function<void(const Arrival&)> script;
    std::vector<std::string> printed; // under w, each must be printed
};

// Each case runs with each backend of the change layer forced.
class ArrivalTest : public testing::TestWithParam<std::tuple<ArrivalCase, ChangeBackend>> {};

TEST_P(ArrivalTest, IsPrintedAtItsFinalPath) {
    const auto& [c, backend] = GetParam();
    Arrival a;
    if (backend == ChangeBackend::Fanotify)
        if (const std::string reason = FanotifyUnavailableReason(a.w().c_str()); !reason.empty()) {
            testing_support::FailWhereFanotifyIsRequired(reason);
            GTEST_SKIP() << "fanotify row: " << reason;
        }
    if (c.before)
        c.before(a);
    a.Start(backend);
    c.script(a);
    std::set<std::string> expected;
    // Plain lines carry names escaped (the tab of a name as \x09).
    for (const std::string& p : c.printed)
        expected.insert(nolvar::EscapeName(a.w(p).string()));
    const auto printed = a.AwaitPrinted(expected);
    for (const std::string& p : expected)
        EXPECT_TRUE(printed.count(p)) << "not printed: " << p << "\nstdout: " << a.Child().out();
    EXPECT_EQ(linesBesideBackends(a.Err()).size(), 1u) << "stderr: " << a.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ArrivalTest,
    testing::Combine(
        testing::Values(
            ArrivalCase{"WrittenThenRenamedInOneFolder",
                        nullptr,
                        [](const Arrival& a) {
                            Exe(a.w(".setup.exe.Xy12Zq"));
                            fs::rename(a.w(".setup.exe.Xy12Zq"), a.w("setup.exe"));
                        },
                        {"setup.exe"}},
            ArrivalCase{"WrittenThenRenamedIntoAnotherFolder",
                        [](const Arrival& a) {
                            fs::create_directories(a.w("partial"));
                            fs::create_directories(a.w("bin"));
                        },
                        [](const Arrival& a) {
                            Exe(a.w("partial/tool.part"));
                            fs::rename(a.w("partial/tool.part"), a.w("bin/tool.exe"));
                        },
                        {"bin/tool.exe"}},
            ArrivalCase{"RenamedOverAnExistingFile",
                        [](const Arrival& a) { writeFile(a.w("app.dll"), "plain text"); },
                        [](const Arrival& a) {
                            Exe(a.w("app.dll.new"));
                            fs::rename(a.w("app.dll.new"), a.w("app.dll"));
                        },
                        {"app.dll"}},
            ArrivalCase{"MovedInFromOutside",
                        [](const Arrival& a) { Exe(a.out("x.exe")); },
                        [](const Arrival& a) { fs::rename(a.out("x.exe"), a.w("x.exe")); },
                        {"x.exe"}},
            ArrivalCase{"WrittenUnnamedThenLinked",
                        nullptr,
                        [](const Arrival& a) { WriteUnnamedThenLink(a.w(), a.w("linked.exe")); },
                        {"linked.exe"}},
            ArrivalCase{"RenamedAfterBeingListed",
                        nullptr,
                        [](const Arrival& a) {
                            Exe(a.w("first.exe"));
                            // Both names are printed: the first line is history, the second
                            // is where the file is now.
                            usleep(200 * 1000);
                            fs::rename(a.w("first.exe"), a.w("second.exe"));
                        },
                        {"first.exe", "second.exe"}},
            ArrivalCase{"FolderMovedOutAndBackThenWritten",
                        [](const Arrival& a) { fs::create_directories(a.w("a/b")); },
                        [](const Arrival& a) {
                            fs::rename(a.w("a"), a.out("gone"));
                            fs::rename(a.out("gone"), a.w("back"));
                            Exe(a.w("back/b/x.exe"));
                        },
                        {"back/b/x.exe"}},
            ArrivalCase{"FoldersExchangedThenWritten",
                        [](const Arrival& a) {
                            fs::create_directories(a.w("a/deep"));
                            fs::create_directories(a.w("b"));
                        },
                        [](const Arrival& a) {
                            ::renameat2(AT_FDCWD, a.w("a").c_str(), AT_FDCWD, a.w("b").c_str(),
                                        RENAME_EXCHANGE);
                            Exe(a.w("b/deep/x.exe"));
                            Exe(a.w("a/y.exe"));
                        },
                        {"b/deep/x.exe", "a/y.exe"}},
            ArrivalCase{"NewFolderWrittenAndRenamedAtOnce",
                        nullptr,
                        [](const Arrival& a) {
                            fs::create_directories(a.w("n"));
                            Exe(a.w("n/x.exe"));
                            fs::rename(a.w("n"), a.w("m"));
                        },
                        {"m/x.exe"}},
            ArrivalCase{"UnpackedElsewhereThenMovedInAndWritten",
                        nullptr,
                        [](const Arrival& a) {
                            fs::create_directories(a.out("d/e"));
                            fs::rename(a.out("d"), a.w("d"));
                            Exe(a.w("d/e/x.exe"));
                        },
                        {"d/e/x.exe"}},
            ArrivalCase{"NamesWithBlanks",
                        nullptr,
                        [](const Arrival& a) {
                            Exe(a.w("setup.exe "));
                            Exe(a.w(" lead.exe"));
                            Exe(a.w("tab.exe\t"));
                        },
                        {"setup.exe ", " lead.exe", "tab.exe\t"}}),
        testing::Values(ChangeBackend::Inotify, ChangeBackend::Fanotify)),
    [](const auto& row) {
        return std::string(std::get<ArrivalCase>(row.param).label) + "_" +
               ChangeBackendName(std::get<ChangeBackend>(row.param));
    });

// Real programs putting a package's executables into the watched folder. rsync writes each
// file as ".name.XXXXXX" and renames it into place; tar and unzip make the folders and write
// the files; cp -a copies, then sets times and modes.
struct ProgramCase {
    const char* label;
    const char* program;
    // The command line, given the package's folder (src), an archive of it and the target.
    std::function<std::vector<std::string>(const std::string& src, const std::string& archive,
                                           const std::string& target)>
        args;
    const char* archiver; // makes the archive from src first, or null
};

class ArrivalByProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(ArrivalByProgram, EveryExecutableIsPrintedAtItsFinalPath) {
    const ProgramCase& c = GetParam();
    if (::access(c.program, X_OK) != 0 || (c.archiver && ::access(c.archiver, X_OK) != 0))
        GTEST_SKIP() << c.program << " is not installed (scripts/deps.sh installs it)";
    Arrival a;
    std::set<std::string> expected;
    fs::create_directories(a.out("src/pkg/scripts"));
    for (int i = 0; i < 14; ++i) {
        const std::string name = "pkg/scripts/tool" + std::to_string(i) + ".exe";
        Exe(a.out("src/" + name));
        writeFile(a.out("src/pkg/readme" + std::to_string(i) + ".txt"), "text");
        expected.insert(a.w(name).string());
    }
    const std::string archive = a.out("package").string();
    if (c.archiver && std::string_view(c.archiver) == "/usr/bin/tar") {
        ChildProcess tar(c.archiver, {"-C", a.out("src").string(), "-cf", archive, "pkg"});
        ASSERT_EQ(tar.waitExit(), 0) << tar.err();
    } else if (c.archiver) {
        ChildProcess zip("/bin/sh", {"-c", "cd '" + a.out("src").string() + "' && " + c.archiver +
                                               " -qr '" + archive + ".zip' pkg"});
        ASSERT_EQ(zip.waitExit(), 0) << zip.err();
    }
    a.Start();
    ChildProcess program(c.program, c.args(a.out("src").string(), archive, a.w().string()));
    ASSERT_EQ(program.waitExit(), 0) << program.err();
    const auto printed = a.AwaitPrinted(expected);
    // A temporary name may be printed too, when the test ran before the rename: the line
    // for the final name follows it.
    for (const std::string& p : expected)
        EXPECT_TRUE(printed.count(p)) << "not printed: " << p;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ArrivalByProgram,
    testing::Values(
        ProgramCase{"Rsync", "/usr/bin/rsync",
                    [](const std::string& src, const std::string&, const std::string& target) {
                        return std::vector<std::string>{"-a", src + "/", target + "/"};
                    },
                    nullptr},
        ProgramCase{"Tar", "/usr/bin/tar",
                    [](const std::string&, const std::string& archive, const std::string& target) {
                        return std::vector<std::string>{"-C", target, "-xf", archive};
                    },
                    "/usr/bin/tar"},
        ProgramCase{"Unzip", "/usr/bin/unzip",
                    [](const std::string&, const std::string& archive, const std::string& target) {
                        return std::vector<std::string>{"-q", archive + ".zip", "-d", target};
                    },
                    "/usr/bin/zip"},
        ProgramCase{"CopyArchive", "/bin/cp",
                    [](const std::string& src, const std::string&, const std::string& target) {
                        return std::vector<std::string>{"-a", src + "/pkg", target + "/"};
                    },
                    nullptr}),
    [](const auto& row) { return std::string(row.param.label); });

/// Why backend cannot serve a's watch here (a fanotify row without the right), or "".
std::string UnservedReason(const Arrival& a, ChangeBackend backend) {
    return backend == ChangeBackend::Fanotify ? FanotifyUnavailableReason(a.w().c_str())
                                              : std::string();
}

// An executable saved deep in the tree, with paths just below and above the limits that once
// hid it: the longest name the watcher's old buffer took (2,042 bytes below the root), one
// byte more, and a path longer than the system's own limit.
struct DepthCase {
    const char* label;
    std::size_t lengthBelowRoot;
};

class SavedDeepInTheTree : public testing::TestWithParam<std::tuple<DepthCase, ChangeBackend>> {};

TEST_P(SavedDeepInTheTree, IsPrinted) {
    const auto& [c, backend] = GetParam();
    Arrival a;
    if (const std::string reason = UnservedReason(a, backend); !reason.empty())
        GTEST_SKIP() << "fanotify row: " << reason;
    a.Start(backend);
    const DeepPath deep(a.w(), FoldersForLength(c.lengthBelowRoot, 200, "setup.exe"), "setup.exe",
                        kExecutable);
    ASSERT_EQ(deep.Relative().size(), c.lengthBelowRoot);
    const std::string expected = a.w().string() + "/" + deep.Relative();
    const auto printed = a.AwaitPrinted({expected});
    EXPECT_TRUE(printed.count(expected)) << "stderr: " << a.Err();
    EXPECT_EQ(linesBesideBackends(a.Err()).size(), 1u) << "stderr: " << a.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Depths, SavedDeepInTheTree,
    testing::Combine(testing::Values(DepthCase{"TheLongestNameTheOldBufferTook", 2042},
                                     DepthCase{"OneByteLonger", 2043},
                                     DepthCase{"LongerThanTheSystemsPathLimit", PATH_MAX + 500}),
                     testing::Values(ChangeBackend::Inotify, ChangeBackend::Fanotify)),
    [](const auto& row) {
        return std::string(std::get<DepthCase>(row.param).label) + "_" +
               ChangeBackendName(std::get<ChangeBackend>(row.param));
    });

// A path below the root longer than any record the watcher's buffer holds (64 KiB, 32,762
// UTF-16 units) cannot be handed over; it is said on standard error instead of being lost.
class SavedDeeperThanAnyRecordHolds : public testing::TestWithParam<ChangeBackend> {};

TEST_P(SavedDeeperThanAnyRecordHolds, IsSaidOnStandardError) {
    Arrival a;
    if (const std::string reason = UnservedReason(a, GetParam()); !reason.empty())
        GTEST_SKIP() << "fanotify row: " << reason;
    a.Start(GetParam());
    const DeepPath deep(a.w(), FoldersForLength(33'000, 250, "setup.exe"), "setup.exe",
                        kExecutable);
    EXPECT_TRUE(a.Child().readUntil([&] {
        return a.Err().find("not all of it is watched: The filename or extension is too long") !=
               std::string::npos;
    })) << "stderr: "
        << a.Err();
}

INSTANTIATE_TEST_SUITE_P(Backends, SavedDeeperThanAnyRecordHolds,
                         testing::Values(ChangeBackend::Inotify, ChangeBackend::Fanotify),
                         [](const auto& row) { return std::string(ChangeBackendName(row.param)); });

// What installers and download managers do: unpack into a staging folder, then move it into
// place. Every executable is printed again under its final path, however the unpacking and
// the move fall against the watcher's reads.
class StagingFolderMovedIntoPlace : public testing::TestWithParam<ChangeBackend> {};

TEST_P(StagingFolderMovedIntoPlace, PrintsEveryExecutableUnderItsFinalPath) {
    for (int round = 0; round < 20; ++round) {
        Arrival a;
        if (const std::string reason = UnservedReason(a, GetParam()); !reason.empty())
            GTEST_SKIP() << "fanotify row: " << reason;
        a.Start(GetParam());
        std::set<std::string> expected;
        for (const char* folder : {"bin", "lib/x64", "lib/x86", "share/tools"}) {
            fs::create_directories(a.w("stage/") / folder);
            for (int i = 0; i < 3; ++i) {
                const std::string name = std::string(folder) + "/tool" + std::to_string(i) + ".exe";
                Exe(a.w("stage/" + name));
                expected.insert(a.w("final/" + name).string());
            }
        }
        fs::rename(a.w("stage"), a.w("final"));
        const auto printed = a.AwaitPrinted(expected);
        for (const std::string& p : expected)
            ASSERT_TRUE(printed.count(p))
                << "round " << round << ", not printed: " << p << "\nstdout: " << a.Child().out();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StagingFolderMovedIntoPlace,
                         testing::Values(ChangeBackend::Inotify, ChangeBackend::Fanotify),
                         [](const auto& row) { return std::string(ChangeBackendName(row.param)); });

// A symbolic link in the tree is never tested, whatever it leads to: an executable outside the
// tree does not enter the list through a link to it, nor one reached through a folder link.
class LinkInTheTree : public testing::TestWithParam<ChangeBackend> {};

TEST_P(LinkInTheTree, IsNotPrinted) {
    Arrival a;
    if (const std::string reason = UnservedReason(a, GetParam()); !reason.empty())
        GTEST_SKIP() << "fanotify row: " << reason;
    Exe(a.out("tool.exe"));
    a.Start(GetParam());
    fs::create_symlink(a.out("tool.exe"), a.w("to-tool.exe"));
    fs::create_symlink(a.out(), a.w("to-out"));
    Exe(a.out("later.exe"));
    Exe(a.w("after.exe")); // the links' records come before this one's
    const auto printed = a.AwaitPrinted({a.w("after.exe").string()});
    EXPECT_EQ(printed, std::set<std::string>{a.w("after.exe").string()});
}

INSTANTIATE_TEST_SUITE_P(Backends, LinkInTheTree,
                         testing::Values(ChangeBackend::Inotify, ChangeBackend::Fanotify),
                         [](const auto& row) { return std::string(ChangeBackendName(row.param)); });

// Another user's private folder inside the tree, met by a watcher that is no administrator:
// nothing written there can be seen, so the folder is named on stderr, once, as a finder names
// a folder it cannot read; once its owner lets others read it, it is watched, and what was
// written there meanwhile is printed too. One moved in later is named as well.
TEST(FolderTheWatcherMayNotRead, IsNamedThenWatchedOnceItMayBeRead) {
    Arrival a;
    const fs::path theirs = a.w("theirs");
    fs::create_directories(theirs / "bin");
    for (const fs::path& p : {theirs / "bin", theirs})
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    a.StartWithoutRights();
    const std::string named = theirs.string() + ": not watched: Access is denied\n";
    const auto countNamed = [&](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = a.Err().find(line); at != std::string::npos;
             at = a.Err().find(line, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(a.Child().readUntil([&] { return countNamed(named) == 1; }))
        << "stderr: " << a.Err();

    Exe(theirs / "bin" / "early.exe");
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    EXPECT_EQ(a.AwaitPrinted({(theirs / "bin" / "early.exe").string()})
                  .count((theirs / "bin" / "early.exe").string()),
              1u);
    Exe(theirs / "bin" / "late.exe");
    EXPECT_EQ(a.AwaitPrinted({(theirs / "bin" / "late.exe").string()})
                  .count((theirs / "bin" / "late.exe").string()),
              1u);

    fs::create_directories(a.out("sealed"));
    ASSERT_EQ(::chown(a.out("sealed").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(a.out("sealed").c_str(), 0700), 0);
    fs::rename(a.out("sealed"), a.w("sealed"));
    EXPECT_TRUE(a.Child().readUntil([&] {
        return a.Err().find(a.w("sealed").string() + ": not watched: Access is denied") !=
               std::string::npos;
    })) << "stderr: "
        << a.Err();
    EXPECT_EQ(countNamed(named), 1u) << "stderr: " << a.Err();
}

// A watched folder deleted under the watch: the program says so on stderr and goes on.
TEST(WatchedFolderGone, IsSaidOnStandardError) {
    Arrival a;
    fs::create_directories(a.w("sub"));
    a.Start();
    fs::remove_all(a.w());
    EXPECT_TRUE(a.Child().readUntil([&] { return linesBesideBackends(a.Err()).size() >= 2; }))
        << "stderr: " << a.Err();
    const auto lines = linesBesideBackends(a.Err());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find(a.w().string()), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("moved, renamed or deleted"), std::string::npos) << lines[1];
}

} // namespace
