// The console program run as a process against real folders.
#include "cli/json_line.h"
#include "tests/cli/backend_lines.h"
#include "tests/cli/child_process.h"
#include "tests/cli/json_reader.h"
#include "platform/posix/fanotify/fanotify_watch.h"
#include "platform/posix/changes/serving_backend.h"
#include "generated/nolvar_version.h"
#include "tests/support/fanotify_required.h"
#include "tests/support/numbered.h"
#include "tests/support/temp_dir.h"
#include "platform/posix/fd/unique_fd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using nolvar::posix::UniqueFd;

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::completeLines;
using testing_support::Numbered;
using testing_support::parseFlatJsonObject;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kProgram = NOLVAR_WATCH_PATH;
const std::string kExecutable("MZ\x90\0\3\0\0\0", 8);

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> uniqueLines(const std::string& text) {
    const auto lines = completeLines(text);
    return {lines.begin(), lines.end()};
}

bool hasLine(const std::string& text, const std::string& line) {
    return uniqueLines(text).count(line) != 0;
}

/// Waits until the child has said it watches every one of folders.
void expectArmed(ChildProcess& child, const std::vector<std::string>& folders) {
    const auto armed = [&] {
        for (const std::string& folder : folders) {
            if (!hasLine(child.err(), "watching " + folder))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(child.readUntil(armed)) << "stderr: " << child.err();
}

TEST(WatchProcessTest, PrintsExecutablesInOldAndNewSubfoldersAndNothingElse) {
    TempDir root;
    const std::string a = root / "a";
    const std::string b = root / "b";
    fs::create_directories(root.path() / "a/sub/deeper");
    fs::create_directories(b);

    ChildProcess child(kProgram, {a, b});
    expectArmed(child, {a, b});

    // Files that must never be listed go first, into the same folders as the hits: by the time
    // the last hit is printed their notifications have been handled too.
    const std::vector<std::pair<std::string, std::string>> misses{
        {"a/sub/deeper/mz-nul", std::string("MZ\0\0", 4)},
        {"a/sub/mzk", "MZK"},
        {"a/sub/short", "MZ"},
        {"a/empty", ""},
        {"a/zm", "ZM\x90"},
        {"a/lower", "mz\x90"},
        {"a/sub/deeper/text.exe", "hello"},
    };
    for (const auto& [name, bytes] : misses)
        writeFile(root.path() / name, bytes);
    fs::create_directories(root.path() / "b/new/newer");
    writeFile(root.path() / "b/new/newer/data", "plain data");
    const std::vector<std::pair<std::string, std::string>> hits{
        {"a/sub/deeper/one.exe", kExecutable},
        {"a/sub/two", "MZP"},
        {"b/new/newer/three.dll", kExecutable},
        {"b/four", "MZP\0\0"},
    };
    for (const auto& [name, bytes] : hits)
        writeFile(root.path() / name, bytes);

    std::set<std::string> expected;
    for (const auto& hit : hits)
        expected.insert(root / hit.first);
    // A file may be reported more than once (when its writing starts and when it ends).
    const auto allHits = [&] {
        const auto printed = uniqueLines(child.out());
        return std::includes(printed.begin(), printed.end(), expected.begin(), expected.end());
    };
    EXPECT_TRUE(child.readUntil(allHits)) << "stdout: " << child.out();
    EXPECT_EQ(uniqueLines(child.out()), expected);
    // One armed line per folder, in the order given, and nothing else.
    EXPECT_EQ(linesBesideBackends(child.err()),
              (std::vector<std::string>{"watching " + a, "watching " + b}));
}

TEST(WatchProcessTest, JsonLinesParseAndCarryThePathsExactBytes) {
    TempDir root;
    fs::create_directories(root.path() / "sub");
    ChildProcess child(kProgram, {"--json", root.path().string()});
    expectArmed(child, {root.path().string()});

    // Not UTF-8 (0xE9), valid UTF-8, a quote and a newline: all must survive.
    const std::set<std::string> paths{root / "sub/caf\xe9 \"q\"\n.exe",
                                      root / "gr\xc3\xbc\xc3\x9f"};
    for (const std::string& path : paths)
        writeFile(path, kExecutable);

    std::set<std::string> seen;
    const auto allSeen = [&] {
        seen.clear();
        for (const std::string& line : completeLines(child.out())) {
            if (auto members = parseFlatJsonObject(line))
                seen.insert((*members)["path"]);
        }
        return seen == paths;
    };
    EXPECT_TRUE(child.readUntil(allSeen)) << "stdout: " << child.out();

    const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const std::string& line : completeLines(child.out())) {
        const auto members = parseFlatJsonObject(line);
        ASSERT_TRUE(members.has_value()) << line;
        // A name that is not UTF-8 also comes as its exact bytes in base64.
        const std::string& path = members->at("path");
        EXPECT_EQ(members->size(), IsValidUtf8(path) ? 3u : 4u) << line;
        if (!IsValidUtf8(path)) {
            EXPECT_EQ(members->at("path_base64"), Base64(path)) << line;
        }
        EXPECT_TRUE(std::regex_match(members->at("time"), isoTime)) << line;
        // A new file is reported when it is created and when it is written.
        EXPECT_TRUE(members->at("action") == "Create" || members->at("action") == "Change") << line;
        EXPECT_EQ(paths.count(members->at("path")), 1u) << line;
    }
}

// A name holding a newline would print two lines, the second naming a file of the attacker's
// choosing outside the watched folder; bidi controls and line separators would disguise the
// line. Plain lines escape them as the log does; -0 gives the exact bytes, ended by NUL.
struct PlainOutputCase {
    const char* name;
    const char* option; ///< "" for plain lines
    std::string fileName;
    std::string written; ///< what follows the folder's path in the output
};

class WatchProcessPlainOutputTest : public ::testing::TestWithParam<PlainOutputCase> {};

TEST_P(WatchProcessPlainOutputTest, NoNameCanSplitOrDisguiseAHit) {
    const PlainOutputCase& c = GetParam();
    TempDir root;
    std::vector<std::string> args{root.path().string()};
    if (*c.option)
        args.insert(args.begin(), c.option);
    ChildProcess child(kProgram, args);
    expectArmed(child, {root.path().string()});
    writeFile(root / c.fileName, kExecutable);
    const std::string expected = root.dir() + c.written;
    ASSERT_TRUE(child.readUntil([&] { return child.out().find(expected) != std::string::npos; }))
        << "stdout: " << child.out();
    // Every hit is this one file (its creation and its write): nothing else was printed.
    std::string rest = child.out();
    while (rest.rfind(expected, 0) == 0)
        rest.erase(0, expected.size());
    EXPECT_EQ(rest, "") << "stdout: " << child.out();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchProcessPlainOutputTest,
    ::testing::Values(PlainOutputCase{"ForgedLine", "",
                                      "x\n"
                                      "tmp-victim.txt",
                                      "x\\x0atmp-victim.txt\n"},
                      PlainOutputCase{"EscapeSequenceAndBackslash", "", "a\x1b[2J\\",
                                      "a\\x1b[2J\\\\\n"},
                      PlainOutputCase{"LineSeparator", "",
                                      "a\xe2\x80\xa8"
                                      "b",
                                      "a\\xe2\\x80\\xa8b\n"},
                      PlainOutputCase{"RightToLeftOverride", "", "a\xe2\x80\xaetxt.exe",
                                      "a\\xe2\\x80\\xaetxt.exe\n"},
                      PlainOutputCase{"NotUtf8KeptAsItIs", "", "caf\xe9", "caf\xe9\n"},
                      PlainOutputCase{"NullGivesTheExactName", "-0",
                                      "x\n"
                                      "tmp-victim.txt\\",
                                      std::string("x\n"
                                                  "tmp-victim.txt\\\0",
                                                  18)}),
    [](const auto& row) { return std::string(row.param.name); });

// jq reads "\udcff" and "\udcfe" alike as U+FFFD: "path" alone would make bad\xffx and
// bad\xfex one name. Through jq, "path_base64" keeps them apart and exact.
TEST(WatchProcessTest, NamesThatAreNotUtf8StayDistinctThroughJq) {
    if (std::system("jq --version >/dev/null 2>&1") != 0)
        GTEST_FAIL() << "jq is missing: scripts/deps.sh installs it";
    TempDir root;
    ChildProcess child(kProgram, {"--json", root.path().string()});
    expectArmed(child, {root.path().string()});
    const std::set<std::string> paths{root / "bad\xffx", root / "bad\xfex"};
    for (const std::string& path : paths)
        writeFile(path, kExecutable);
    std::set<std::string> seen;
    ASSERT_TRUE(child.readUntil([&] {
        for (const std::string& line : completeLines(child.out()))
            if (auto members = parseFlatJsonObject(line))
                seen.insert((*members)["path"]);
        return seen == paths;
    })) << "stdout: "
        << child.out();

    const TempDir work;
    writeFile(work / "hits.jsonl", child.out());
    const std::string command =
        "jq -r '.path_base64' " + (work / "hits.jsonl") + " | sort -u >" + (work / "base64.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::set<std::string> expected;
    for (const std::string& path : paths)
        expected.insert(Base64(path));
    EXPECT_EQ(uniqueLines(ReadWhole(work / "base64.txt")), expected);
}

TEST(WatchProcessTest, ArmedLineComesBeforeAnyHit) {
    TempDir root;
    // One pipe for both streams keeps the order in which the program wrote them.
    ChildProcess child(kProgram, {root.path().string()}, {.mergeStderr = true});
    // Keep writing executables from the moment the program starts, so that a hit reported
    // while the watch is still being set up would show up ahead of the armed line.
    int written = 0;
    const auto writeNext = [&] { writeFile(root / Numbered("x", written++), "MZP"); };
    const auto anyHit = [&] {
        for (const std::string& line : completeLines(child.out())) {
            if (line.rfind(root.dir(), 0) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(child.readUntil(anyHit, std::chrono::seconds(10), writeNext)) << child.out();
    EXPECT_EQ(completeLines(child.out()).front(), "watching " + root.path().string());
}

struct FailureCase {
    const char* name;
    std::vector<std::string> folders; ///< relative to the test's folder
    std::string bad;                  ///< the one that cannot be watched
};

class WatchProcessFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WatchProcessFailureTest, ExitsOneNamingTheFolder) {
    TempDir root;
    fs::create_directories(root.path() / "good");
    writeFile(root.path() / "file", "MZP");
    std::vector<std::string> args;
    for (const std::string& folder : GetParam().folders)
        args.push_back(root / folder);

    ChildProcess child(kProgram, args);
    EXPECT_EQ(child.waitExit(), 1) << "stderr: " << child.err();
    const std::string prefix = "nolvar-watch: " + (root / GetParam().bad) + ": ";
    bool named = false;
    for (const std::string& line : completeLines(child.err()))
        named = named || (line.rfind(prefix, 0) == 0 && line.size() > prefix.size());
    EXPECT_TRUE(named) << "stderr: " << child.err();
    EXPECT_EQ(child.out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchProcessFailureTest,
    ::testing::Values(FailureCase{"Missing", {"missing"}, "missing"},
                      FailureCase{"AFile", {"file"}, "file"},
                      FailureCase{"MissingBesideAGoodOne", {"good", "missing"}, "missing"}),
    [](const auto& row) { return std::string(row.param.name); });

class WatchProcessSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(WatchProcessSignalTest, StopsQuietlyWithExitZero) {
    TempDir root;
    ChildProcess child(kProgram, {root.path().string()});
    expectArmed(child, {root.path().string()});
    writeFile(root / "hit.exe", kExecutable);
    ASSERT_TRUE(child.readUntil([&] { return hasLine(child.out(), root / "hit.exe"); }));

    child.sendSignal(GetParam());
    EXPECT_EQ(child.waitExit(), 0);
    EXPECT_EQ(linesBesideBackends(child.err()),
              std::vector<std::string>{"watching " + root.path().string()});
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchProcessSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& row) { return std::string(strsignal(row.param)); });

// The journal stream gone, or any reader: every later hit would be lost, so the exit says so
// and a supervisor that restarts on failure restarts the watch.
TEST(WatchProcessTest, ClosedStdoutExitsOneWithTheReason) {
    TempDir root;
    ChildProcess child(kProgram, {root.path().string()});
    expectArmed(child, {root.path().string()});
    child.closeStdout();
    writeFile(root / "hit.exe", kExecutable);
    EXPECT_EQ(child.waitExit(), 1);
    EXPECT_EQ(linesBesideBackends(child.err()),
              (std::vector<std::string>{"watching " + root.path().string(),
                                        "nolvar-watch: standard output: the reader has gone "
                                        "(Broken pipe)"}));
}

// The backend forced through the environment serves the folder, and the program says which
// once it is armed; a hit still comes through it.
class WatchProcessBackendTest : public ::testing::TestWithParam<nolvar::win32::ChangeBackend> {};

TEST_P(WatchProcessBackendTest, SaysWhichBackendServesEachFolder) {
    const char* name = nolvar::win32::ChangeBackendName(GetParam());
    TempDir root;
    if (GetParam() == nolvar::win32::ChangeBackend::Fanotify) {
        const std::string reason = nolvar::win32::FanotifyUnavailableReason(root.path().c_str());
        if (!reason.empty()) {
            testing_support::FailWhereFanotifyIsRequired(reason);
            GTEST_SKIP() << "fanotify row: " << reason;
        }
    }
    ::setenv("NOLVAR_CHANGE_BACKEND", name, 1);
    ChildProcess child(kProgram, {root.path().string()});
    ::unsetenv("NOLVAR_CHANGE_BACKEND");
    const std::string said =
        "nolvar-watch: " + root.path().string() + ": watched with " + std::string(name);
    ASSERT_TRUE(child.readUntil([&] { return hasLine(child.err(), said); }))
        << "stderr: " << child.err();
    writeFile(root / "hit.exe", kExecutable);
    EXPECT_TRUE(child.readUntil([&] { return hasLine(child.out(), root / "hit.exe"); }));
}

INSTANTIATE_TEST_SUITE_P(Backends, WatchProcessBackendTest,
                         ::testing::Values(nolvar::win32::ChangeBackend::Inotify,
                                           nolvar::win32::ChangeBackend::Fanotify),
                         [](const auto& row) {
                             return std::string(nolvar::win32::ChangeBackendName(row.param));
                         });

/// Waits until some process has closed a file called name in folder that it had opened without
/// writing; true when that happened before timeout.
bool waitForReadClose(int inotifyFd, const std::string& name, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{inotifyFd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_CLOSE_NOWRITE) && event->len > 0 && name == event->name)
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

class WatchProcessStopWhileBlockedTest : public ::testing::TestWithParam<bool> {};

// SIGTERM while standard output takes nothing: the hits found are written within a stated
// time after the signal; what cannot be is counted on standard error and the exit is 1.
TEST_P(WatchProcessStopWhileBlockedTest, WritesWhatWasFoundOrSaysHowMuchWasLost) {
    TempDir root;
    // A pipe that this test fills up and never reads: the program's next line cannot go out.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    ASSERT_EQ(::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '#');
    while (::write(writeEnd.get(), filler.data(), filler.size()) > 0) {
    }
    // The child shares the open file: it must get a blocking write, as from any reader.
    ASSERT_EQ(::fcntl(writeEnd.get(), F_SETFL, 0), 0);

    ChildProcess child(kProgram, {root.path().string()}, {.stdoutFd = writeEnd.get()});
    writeEnd.reset();
    expectArmed(child, {root.path().string()});

    // Once the program has read the file it is committed to writing the hit, which the full
    // pipe refuses; the signal has to get through regardless.
    UniqueFd inotify(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(inotify);
    ASSERT_GE(::inotify_add_watch(inotify.get(), root.path().c_str(), IN_CLOSE_NOWRITE), 0);
    writeFile(root / "hit.exe", kExecutable);
    ASSERT_TRUE(waitForReadClose(inotify.get(), "hit.exe", std::chrono::seconds(10)));

    child.sendSignal(SIGTERM);
    if (GetParam()) {
        // A slow reader: it takes the pipe's old content within the time given, and then the
        // hit, which is written before the program ends with 0.
        std::string taken;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0)
            taken.append(buffer, static_cast<std::size_t>(n));
        EXPECT_NE(taken.find(root / "hit.exe" + "\n"), std::string::npos);
        EXPECT_EQ(child.waitExit(), 0) << "stderr: " << child.err();
        return;
    }
    // Nobody reads: after its time the program says how much was lost and fails.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(child.waitExit(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    const std::string said = "\nnolvar-watch: stopped with ";
    const std::size_t at = child.err().find(said);
    ASSERT_NE(at, std::string::npos) << "stderr: " << child.err();
    const std::string rest = child.err().substr(at + said.size());
    EXPECT_GT(std::stoul(rest), 0u) << "stderr: " << child.err();
    EXPECT_NE(rest.find(" not written: standard output took nothing for 2 s\n"), std::string::npos)
        << "stderr: " << child.err();
}

INSTANTIATE_TEST_SUITE_P(Readers, WatchProcessStopWhileBlockedTest, ::testing::Bool(),
                         [](const auto& row) {
                             return std::string(row.param ? "SlowReader" : "NobodyReads");
                         });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string outPart; ///< must occur in stdout ("" when stdout must be empty)
    std::string errPart; ///< must occur in stderr ("" when stderr must be empty)
};

class WatchProcessUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(WatchProcessUsageTest, AnswersWithoutWatching) {
    const UsageCase& c = GetParam();
    ChildProcess child(kProgram, c.args);
    EXPECT_EQ(child.waitExit(), c.exitCode);
    for (const auto& [text, part] : {std::pair{child.out(), c.outPart}, {child.err(), c.errPart}}) {
        if (part.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchProcessUsageTest,
    ::testing::Values(
        UsageCase{"NoFolder", {}, 2, "", "Usage: nolvar-watch"},
        UsageCase{"UnknownOption", {"--bogus", "/"}, 2, "", "unknown option '--bogus'"},
        UsageCase{"EmptyFolder", {""}, 2, "", "Usage: nolvar-watch"},
        UsageCase{"Help",
                  {"--help"},
                  0,
                  "Usage: nolvar-watch [--json | -0] [--scan-interval SECONDS] FOLDER...",
                  ""},
        UsageCase{"Version", {"--version"}, 0, "Nolvar " NOLVAR_VERSION_FULL "\n", ""}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
