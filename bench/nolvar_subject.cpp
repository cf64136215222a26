#include "bench/nolvar_subject.h"

#include "check/executable_header.h"
#include "check/record_meaning.h"
#include "watcher/wfsU.h"

#include <dirent.h>

#include <stdexcept>

namespace bench {

namespace {

// The callbacks are plain procedures, so they reach the run's state through these; all of
// them run on the main thread only.
HitLog* currentLog = nullptr;
bool watchArmed = false;
std::string watchError;

void BenchFileChanged(TInfoCallBack Info) {
    const RecordMeaning meaning = MeaningOf(Info.Action);
    if (meaning == RecordMeaning::ChangesLost)
        currentLog->CountOverflow();
    if (meaning != RecordMeaning::TestPath)
        return;
    currentLog->CountChange();
    const std::string path = Info.Directory + Info.FileName;
    if (HasExecutableHeader(path))
        currentLog->Record(path);
}

void OnArmed(const std::string&) {
    watchArmed = true;
}

void OnError(const std::string& directory, const std::string& message) {
    watchError = directory + ": " + (message.empty() ? "watch ended" : message);
}

int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (readdir(tasks))
            ++count;
        closedir(tasks);
    }
    return count;
}

} // namespace

NolvarSubject::NolvarSubject() = default;

NolvarSubject::~NolvarSubject() {
    Disarm();
}

void NolvarSubject::Arm(const std::string& root, HitLog& log) {
    threadsBefore_ = ThreadCount();
    currentLog = &log;
    watchArmed = false;
    watchError.clear();
    StartWatch(root, WatchFilter, true, &BenchFileChanged, {&OnError, &OnArmed, &OnError});
    armed_ = true;
    while (!watchArmed && watchError.empty())
        CheckSynchronize(-1);
    if (!watchError.empty()) {
        Disarm();
        throw std::runtime_error(watchError);
    }
}

void NolvarSubject::WaitForHits(HitLog& log, int quietMs) {
    while (!log.AllFound()) {
        if (!log.WriterDone()) {
            CheckSynchronize(-1);
            continue;
        }
        // Quiet: nothing handed over for quietMs after the writer ended.
        if (!CheckSynchronize(quietMs))
            return;
    }
}

void NolvarSubject::WakeMainThread() {
    // An empty call: running it is what ends the main thread's wait.
    TThread::Synchronize([] {});
}

void NolvarSubject::Disarm() {
    if (!armed_)
        return;
    armed_ = false;
    const std::shared_ptr<TWFSLink> link = Watcher;
    StopWatch();
    // StopWatch does not wait; the next run must not share the machine with this watcher's
    // threads and inotify watches, so wait here until they are gone.
    while (link && link->Alive())
        CheckSynchronize(20);
    while (ThreadCount() > threadsBefore_)
        CheckSynchronize(5);
    currentLog = nullptr;
}

} // namespace bench
