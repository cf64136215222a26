#include "cli/watch_session.h"

#include "base/name_escape.h"
#include "cli/action_word.h"
#include "cli/console.h"
#include "check/executable_header.h"
#include "cli/json_line.h"
#include "check/remembered_paths.h"
#include "check/record_meaning.h"
#include "watcher/wfsU.h"
#include "rtl/path_delimiter.h"
#include "rtl/write_all.h"
#include "cli/scan_interval.h"
#include "cli/serving_backend_name.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace WatchSession {
namespace {

/// A folder as the user typed it, and the form the watcher reports it in.
struct Folder {
    std::string given;
    std::string directory;
    enum class State { Starting, Armed, Ended } state = State::Starting;
};

// The watcher's callbacks are plain procedures, so what they share lives here. They all run
// on the main thread, which is the only one touching these.
bool json = false;
bool null = false;
TFileHandle::Native stopHandle = TFileHandle::None;
std::vector<Folder> folders;
/// Every watcher started, kept so that each can be stopped: the slot holds only the last one.
std::vector<std::shared_ptr<TWFSLink>> watchers;
bool finished = false;
int exitCode = 0;
/// The paths tested during the current DeliverPending.
std::unordered_set<std::string> testedThisPass;
/// The hit lines found during the current DeliverPending, written together at its end, or once
/// the first of them has waited kHitLinesWait: one write for many hits of a busy pass, and a
/// line is never held back for long.
std::string hitLines;
std::chrono::steady_clock::time_point firstHitLineAt;
constexpr std::chrono::microseconds kHitLinesWait{100};
/// The hits printed, for a folder renamed above them (a staging folder moved into place): the
/// newest 65,536, some 10 MiB of paths at most.
RememberedPaths printed(65536);
/// Files that were gone when tested, likely carried off by a folder rename not yet delivered:
/// the newest 4,096.
RememberedPaths goneWhenTested(4096);

void WriteError(const std::string& text) {
    // Nothing sensible remains to be done when standard error itself fails.
    WriteAll(StandardError(), "nolvar-watch: " + text + "\n", stopHandle);
}

void Finish(int code) {
    if (!finished)
        exitCode = code;
    finished = true;
}

/// The folder that a watcher names by directory, or null. Several arguments may name the
/// same directory; each report goes to the first one still in the state it leaves.
Folder* FindFolder(const std::string& directory, Folder::State leaving) {
    for (Folder& folder : folders) {
        if (folder.directory == directory && folder.state == leaving)
            return &folder;
    }
    return nullptr;
}

void WriteHitLines();

/// Tests relative below directory and adds its line when it is a hit; what was printed, and
/// what was gone when tested, is remembered for a rename of a folder above it.
void TestAndPrint(const std::string& directory, const std::string& relative, std::int32_t action) {
    const std::string path = directory + relative;
    // Tested once already in this pass, after every change its entries stand for.
    if (!testedThisPass.insert(path).second)
        return;
    std::error_code error;
    if (!HasExecutableHeaderBelow(directory, relative, error)) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            goneWhenTested.Remember(path);
        return;
    }
    goneWhenTested.Forget(path);
    printed.Remember(path);
    const auto now = std::chrono::steady_clock::now();
    if (hitLines.empty())
        firstHitLineAt = now;
    if (json)
        hitLines += JsonHitLine(std::chrono::system_clock::now(), ActionWord(action), path);
    else if (!null)
        hitLines += nolvar::EscapeName(path);
    else
        hitLines += path;
    hitLines += null ? '\0' : '\n';
    if (now - firstHitLineAt >= kHitLinesWait)
        WriteHitLines();
}

/// A folder renamed within the tree takes its files along without an entry for any of them:
/// each one printed below its old name, or gone from there when it was tested, is tested and
/// printed under the new one. The old lines stay as they were written.
void FollowFolderRename(const TInfoCallBack& info) {
    const std::string oldPrefix = info.Directory + info.OldFileName + PathDelim;
    std::vector<std::string> moved = printed.Below(oldPrefix);
    const std::vector<std::string> gone = goneWhenTested.Below(oldPrefix);
    moved.insert(moved.end(), gone.begin(), gone.end());
    for (const std::string& path : gone)
        goneWhenTested.Forget(path);
    for (const std::string& path : moved) {
        const std::string relative = info.FileName + PathDelim + path.substr(oldPrefix.size());
        TestAndPrint(info.Directory, relative, FILE_ACTION_RENAMED_NEW_NAME);
    }
}

void ReportHit(TInfoCallBack info) {
    if (finished)
        return;
    if (info.Action == FILE_ACTION_RENAMED_NEW_NAME && !info.OldFileName.empty())
        FollowFolderRename(info);
    if (MeaningOf(info.Action) == RecordMeaning::TestPath)
        TestAndPrint(info.Directory, info.FileName, info.Action);
}

/// Writes the hit lines until they are out or stop is ready; what did not go out stays.
void WriteHitLinesUntil(TFileHandle::Native stop) {
    if (hitLines.empty() || finished)
        return;
    std::size_t sent = 0;
    const WriteResult result = WriteAll(StandardOutput(), hitLines, stop, &sent);
    hitLines.erase(0, sent);
    switch (result) {
    case WriteResult::Written:
    case WriteResult::Stopped: // a stop came while the reader took nothing: the rest waits
        break;
    case WriteResult::Closed:
        // A journal stream or pipe that has gone loses every later hit: a failure, so that a
        // supervisor restarts the watch, not the quiet end of a reader that had enough.
        WriteError("standard output: the reader has gone (" +
                   std::make_error_code(std::errc::broken_pipe).message() + ")");
        Finish(1);
        break;
    case WriteResult::Failed:
        WriteError("standard output: " + LastWriteErrorText());
        Finish(1);
        break;
    }
}

void WriteHitLines() {
    WriteHitLinesUntil(stopHandle);
}

void ReportBackend(const Folder& folder) {
    const std::string backend = ServingBackendName(folder.given);
    if (!backend.empty())
        WriteError(folder.given + ": watched with " + backend);
}

void ReportArmed(const std::string& directory) {
    if (Folder* folder = FindFolder(directory, Folder::State::Starting))
        folder->state = Folder::State::Armed;
    // Scripts write their files once they have read these lines, so they come only when every
    // folder is armed, all together, in the order the folders were given.
    for (const Folder& folder : folders) {
        if (folder.state != Folder::State::Armed)
            return;
    }
    for (const Folder& folder : folders)
        WriteAll(StandardError(), "watching " + folder.given + "\n", stopHandle);
    for (const Folder& folder : folders)
        ReportBackend(folder);
}

void ReportError(const std::string& directory, const std::string& message) {
    Folder* folder = FindFolder(directory, Folder::State::Starting);
    if (!folder)
        folder = FindFolder(directory, Folder::State::Armed);
    if (folder)
        folder->state = Folder::State::Ended;
    WriteError((folder ? folder->given : directory) + ": " +
               (message.empty() ? std::string("cannot be watched") : message));
    Finish(1);
}

// The watch goes on: only part of the tree, or all of it for a while, is not watched.
void ReportWarning(const std::string& directory, const std::string& message) {
    const Folder* folder = FindFolder(directory, Folder::State::Armed);
    WriteError((folder ? folder->given : directory) + ": not all of it is watched: " + message);
}

// A folder the watch cannot see into (it cannot be read, or another filesystem is mounted
// there): one line per folder, its path and the reason, as a finder reports a folder it
// cannot read. The path is escaped as hit lines are, so that a folder's name cannot forge a
// line of its own.
void ReportBlind(const std::string& directory, const std::string& fileName,
                 const std::string& message) {
    const Folder* folder = FindFolder(directory, Folder::State::Armed);
    const std::string given = folder ? folder->given : directory;
    if (fileName.empty()) {
        WriteError(nolvar::EscapeName(given) +
                   ": more folders in it are not watched than can be named: " + message);
        return;
    }
    WriteError(nolvar::EscapeName(directory + fileName) + ": not watched: " + message);
}

} // namespace

void Start(const CommandLine& commandLine, TFileHandle::Native stop) {
    json = commandLine.json;
    null = commandLine.null;
    stopHandle = stop;
    UseScanInterval(commandLine.scanInterval);
    folders.clear();
    for (const std::string& given : commandLine.folders)
        folders.push_back({given, IncludeTrailingBackslash(given)});
    for (const Folder& folder : folders) {
        StartWatch(folder.given, WatchFilter, true, &ReportHit,
                   {&ReportError, &ReportArmed, &ReportWarning, &ReportBlind});
        watchers.push_back(Watcher);
    }
}

void DeliverPending() {
    testedThisPass.clear();
    CheckSynchronize(0);
    testedThisPass.clear();
    WriteHitLines();
}

void Stop() {
    for (std::shared_ptr<TWFSLink>& link : watchers) {
        Watcher = std::move(link);
        StopWatch();
    }
    watchers.clear();
}

std::size_t WriteFoundHits(TFileHandle::Native deadline) {
    WriteHitLinesUntil(deadline);
    // A line cut short counts as not written: its end is still here.
    const char end = null ? '\0' : '\n';
    return static_cast<std::size_t>(std::count(hitLines.begin(), hitLines.end(), end));
}

bool Finished() {
    return finished;
}

int ExitCode() {
    return exitCode;
}

} // namespace WatchSession
