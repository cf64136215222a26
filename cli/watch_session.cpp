#include "cli/watch_session.h"

#include "cli/action_word.h"
#include "cli/console.h"
#include "check/executable_header.h"
#include "cli/json_line.h"
#include "check/record_meaning.h"
#include "watcher/wfsU.h"
#include "rtl/write_all.h"
#include "cli/scan_interval.h"
#include "cli/serving_backend_name.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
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

void ReportHit(TInfoCallBack info) {
    if (finished || MeaningOf(info.Action) != RecordMeaning::TestPath)
        return;
    std::string path = info.Directory + info.FileName;
    // Tested once already in this pass, after every change its entries stand for.
    if (!testedThisPass.insert(path).second || !HasExecutableHeader(path))
        return;
    const auto now = std::chrono::steady_clock::now();
    if (hitLines.empty())
        firstHitLineAt = now;
    hitLines +=
        json ? JsonHitLine(std::chrono::system_clock::now(), ActionWord(info.Action), path) : path;
    hitLines += '\n';
    if (now - firstHitLineAt >= kHitLinesWait)
        WriteHitLines();
}

void WriteHitLines() {
    if (hitLines.empty())
        return;
    const WriteResult result = WriteAll(StandardOutput(), hitLines, stopHandle);
    hitLines.clear();
    switch (result) {
    case WriteResult::Written:
        break;
    case WriteResult::Closed:  // the reader has all it wanted (a pipe to head, say)
    case WriteResult::Stopped: // a stop signal came while the reader was taking nothing
        Finish(0);
        break;
    case WriteResult::Failed:
        WriteError("standard output: " + LastWriteErrorText());
        Finish(1);
        break;
    }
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

} // namespace

void Start(const CommandLine& commandLine, TFileHandle::Native stop) {
    json = commandLine.json;
    stopHandle = stop;
    UseScanInterval(commandLine.scanInterval);
    folders.clear();
    for (const std::string& given : commandLine.folders)
        folders.push_back({given, IncludeTrailingBackslash(given)});
    for (const Folder& folder : folders) {
        StartWatch(folder.given, WatchFilter, true, &ReportHit,
                   {&ReportError, &ReportArmed, &ReportWarning});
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

bool Finished() {
    return finished;
}

int ExitCode() {
    return exitCode;
}

} // namespace WatchSession
