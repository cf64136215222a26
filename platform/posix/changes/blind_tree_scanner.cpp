#include "platform/posix/changes/blind_tree_scanner.h"

#include "platform/posix/changes/blind_filesystems.h"
#include "platform/posix/changes/folder_listing.h"
#include "platform/posix/changes/path_parts.h"
#include "platform/posix/changes/realtime_clock.h"
#include "platform/posix/changes/scan_settings.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/win32/utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nolvar::win32 {

namespace {

// Entries handed over per piece, as a listing after a loss does.
constexpr std::size_t kPieceEntries = 4096;
// Entries looked at per piece: a piece that takes longer than the bound means the filesystem
// stopped answering, not that the tree is large.
constexpr std::size_t kPieceLooked = 1024;
// A scan reaches back this far before the one before it began. Status times come from the
// server's clock and are cached here for a while (by NFS for up to a minute by default), so a
// change may only show a minute after it was made, with its own time; two more seconds cover
// coarse times and a clock stepped back. What the scan before found unchanged is not handed
// over again, so the margin costs a look, never a second report.
constexpr std::int64_t kScanMarginNs = 62'000'000'000;
// How long ending the session waits for a walk to notice; a walk stuck in the kernel is left.
constexpr auto kStopGrace = std::chrono::milliseconds(200);

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What tells one status of a file from the next: a second change within the server's time
// granularity still changes the size or the file.
struct Fingerprint {
    std::int64_t ctime;
    std::uint64_t size;
    std::uint64_t inode;
    bool operator==(const Fingerprint&) const = default;
};

using Seen = std::unordered_map<std::string, Fingerprint>;

// The kernel's reports of the files changed through this machine, with when each came.
using Reported = std::unordered_map<std::u16string, std::int64_t>;
// Past this many names the oldest reports are forgotten: a file among them may be handed over
// by the next scan as well.
constexpr std::size_t kMostReported = 65536;

// Keeps in found what the scan before did not find as it stands now, and records all of it;
// changeTimes gets the status-change time of each entry kept.
void DropUnchanged(int rootFd, std::vector<FoundEntry>& found, const Seen& before, Seen& now,
                   std::vector<std::int64_t>& changeTimes) {
    changeTimes.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        FoundEntry& entry = found[i];
        struct statx st {};
        if (::statx(rootFd, entry.relativePath.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_CTIME | STATX_SIZE | STATX_INO, &st) != 0)
            continue; // gone meanwhile
        const Fingerprint print{ChangeTimeNs(st), st.stx_size, st.stx_ino};
        const auto earlier = before.find(entry.relativePath);
        const bool unchanged = earlier != before.end() && earlier->second == print;
        now[entry.relativePath] = print;
        if (unchanged)
            continue;
        if (kept != i)
            found[kept] = std::move(entry);
        changeTimes.push_back(print.ctime);
        ++kept;
    }
    found.resize(kept);
}

} // namespace

struct BlindTreeScanner::Shared {
    UniqueFd rootFd;
    dev_t device;
    bool recursive;
    std::int64_t intervalNs;

    std::mutex mutex; // guards what follows
    std::condition_variable changed;
    bool stopping = false;
    std::function<void()> wake; // emptied by Stop: nothing reaches the session after it
    int threads = 0;            // still running

    bool walkWanted = false; // the clock asks the walker for a scan
    bool walking = false;
    std::optional<std::int64_t> pieceBegan; // monotonic: the walker is inside a piece
    bool dropWalk = false;                  // the desk gave up the walk's listing

    // The walker's finds, for the reader.
    std::vector<FoundEntry> piece;
    bool pieceReady = false;
    bool walkEnded = false; // with this piece
    std::int64_t walkSince = 0;

    BlindFolderNotes blind; // folders the walks could not read, for the reader
    Reported reported;      // by the kernel, since the running walk's rule
    bool stallDue = false;  // for the reader to tell
    bool stallTold = false; // told for the piece that stalls now

    void WakeLocked() const {
        if (wake)
            wake();
    }
};

namespace {

using Shared = BlindTreeScanner::Shared;

void EndThread(Shared& s) {
    std::lock_guard lock(s.mutex);
    --s.threads;
    s.changed.notify_all();
}

// Drops what the kernel reported after its status last changed: the caller has it already.
void DropReportedByKernel(Shared& s, std::vector<FoundEntry>& found,
                          const std::vector<std::int64_t>& changeTimes) {
    if (s.reported.empty())
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto report = s.reported.find(Utf8ToUtf16(found[i].relativePath));
        if (report != s.reported.end() && report->second >= changeTimes[i])
            continue;
        if (kept != i)
            found[kept] = std::move(found[i]);
        ++kept;
    }
    found.resize(kept);
}

// Hands a piece to the reader and waits until it is taken; false when the walk must end.
bool HandOver(Shared& s, std::unique_lock<std::mutex>& lock, std::vector<FoundEntry>& found,
              bool ended) {
    s.piece = std::move(found);
    s.pieceReady = true;
    s.walkEnded = ended;
    s.WakeLocked();
    s.changed.wait(lock, [&s] { return s.stopping || s.dropWalk || !s.pieceReady; });
    return !s.stopping && !s.dropWalk;
}

// One scan: true when it ran to its end with every piece taken.
bool WalkOnce(Shared& s, std::unique_lock<std::mutex>& lock, std::int64_t since, const Seen& before,
              Seen& now) {
    TreeListing listing(s.rootFd.get(), s.device, "", ListingRule{since, true}, s.recursive);
    bool handedAny = false;
    std::vector<FoundEntry> found;
    std::vector<std::int64_t> changeTimes;
    for (;;) {
        s.pieceBegan = MonotonicNs();
        lock.unlock();
        found.clear();
        const bool ended = listing.Next(kPieceEntries, found, kPieceLooked);
        DropUnchanged(s.rootFd.get(), found, before, now, changeTimes);
        lock.lock();
        DropReportedByKernel(s, found, changeTimes);
        BlindFolderNews blind = listing.TakeBlindFolders();
        if (!blind.blind.empty()) {
            for (BlindFolder& folder : blind.blind)
                s.blind.Blind(std::move(folder.relativePath), folder.error);
            s.WakeLocked();
        }
        s.pieceBegan.reset();
        s.stallTold = false;
        if (s.stopping || s.dropWalk)
            return false;
        // A listing in the desk ends with its last piece, even an empty one.
        if (!found.empty() || (ended && handedAny)) {
            handedAny = true;
            if (!HandOver(s, lock, found, ended))
                return false;
        }
        if (ended)
            return true;
    }
}

void Walker(const std::shared_ptr<Shared>& s) {
    // What came before the watch began is what the caller asked to watch: no scan reaches
    // further back than the listings after a loss do.
    const std::int64_t floor = RealtimeNowNs() - kListingMarginNs;
    std::int64_t lastStart = floor;
    Seen before;
    std::unique_lock lock(s->mutex);
    for (;;) {
        s->changed.wait(lock, [&s] { return s->stopping || s->walkWanted; });
        if (s->stopping)
            break;
        s->walkWanted = false;
        s->walking = true;
        s->dropWalk = false;
        const std::int64_t start = RealtimeNowNs();
        s->walkSince = std::max(floor, lastStart - kScanMarginNs);
        // A report before the rule's moment cannot be newer than what the walk finds.
        std::erase_if(s->reported, [&s](const auto& r) { return r.second < s->walkSince; });
        Seen now;
        if (WalkOnce(*s, lock, s->walkSince, before, now)) {
            lastStart = start;
            before = std::move(now);
        }
        s->walking = false;
        s->piece.clear();
        s->pieceReady = false;
        s->changed.notify_all();
    }
    lock.unlock();
    EndThread(*s);
}

// Starts a scan every interval after the one before began (at once when a scan took longer),
// and tells of a piece that waits on the filesystem longer than the bound.
void Clock(const std::shared_ptr<Shared>& s) {
    const std::int64_t stallNs = ScanStallSeconds() * 1'000'000'000;
    std::int64_t due = MonotonicNs() + s->intervalNs;
    std::unique_lock lock(s->mutex);
    while (!s->stopping) {
        const std::int64_t now = MonotonicNs();
        if (!s->walking && !s->walkWanted && now >= due) {
            s->walkWanted = true;
            due = now + s->intervalNs;
            s->changed.notify_all();
        }
        if (s->pieceBegan && !s->stallTold && now - *s->pieceBegan >= stallNs) {
            s->stallTold = true;
            s->stallDue = true;
            s->WakeLocked();
        }
        std::int64_t next = s->walking || s->walkWanted ? now + 1'000'000'000 : due;
        if (s->pieceBegan && !s->stallTold)
            next = std::min(next, *s->pieceBegan + stallNs);
        s->changed.wait_for(lock, std::chrono::nanoseconds(std::max<std::int64_t>(next - now, 0)));
    }
    lock.unlock();
    EndThread(*s);
}

} // namespace

BlindTreeScanner::BlindTreeScanner(int rootFd, dev_t device, bool recursive,
                                   std::int64_t intervalSeconds, std::function<void()> wakeReader)
    : shared_(std::make_shared<Shared>()) {
    shared_->rootFd.reset(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    shared_->device = device;
    shared_->recursive = recursive;
    shared_->intervalNs = intervalSeconds * 1'000'000'000;
    shared_->wake = std::move(wakeReader);
    if (!shared_->rootFd)
        return; // nothing to scan with: the kernel's changes still come
    // Each thread holds the state it shares, so it may outlive the scanner.
    shared_->threads = 2;
    walker_ = std::thread([s = shared_] { Walker(s); });
    clock_ = std::thread([s = shared_] { Clock(s); });
}

BlindTreeScanner::~BlindTreeScanner() {
    Stop();
}

void BlindTreeScanner::Feed(ChangeDesk& desk, bool mayList) {
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    if (std::exchange(s.stallDue, false))
        desk.ReportError(ERROR_SCAN_NOT_ANSWERED, false);
    if (!mayList || !s.pieceReady)
        return;
    if (!inDesk_) {
        if (!desk.StartScan(s.walkSince))
            return; // a loss is listed first; its end feeds the scan again
        inDesk_ = true;
    }
    if (!desk.WantsListed())
        return;
    desk.AddListed(s.piece);
    s.piece.clear();
    s.pieceReady = false;
    if (s.walkEnded) {
        desk.ListingDone();
        inDesk_ = false;
    }
    s.changed.notify_all();
}

BlindFolderNews BlindTreeScanner::TakeBlindFolders() {
    std::lock_guard lock(shared_->mutex);
    return shared_->blind.Take();
}

void BlindTreeScanner::NoteReported(const std::vector<DecodedChange>& changes) {
    if (changes.empty())
        return;
    const std::int64_t now = RealtimeNowNs();
    std::lock_guard lock(shared_->mutex);
    if (shared_->reported.size() + changes.size() > kMostReported)
        shared_->reported.clear();
    for (const DecodedChange& change : changes)
        shared_->reported[change.name] = now;
}

void BlindTreeScanner::Abandon() {
    if (!std::exchange(inDesk_, false))
        return;
    std::lock_guard lock(shared_->mutex);
    shared_->dropWalk = true;
    shared_->piece.clear();
    shared_->pieceReady = false;
    shared_->changed.notify_all();
}

void BlindTreeScanner::Stop() {
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->wake = nullptr;
        shared_->changed.notify_all();
        shared_->changed.wait_for(lock, kStopGrace, [this] { return shared_->threads == 0; });
    }
    for (std::thread* thread : {&walker_, &clock_}) {
        if (!thread->joinable())
            continue;
        std::lock_guard lock(shared_->mutex);
        if (shared_->threads == 0)
            thread->join();
        else
            thread->detach(); // stuck on a filesystem that does not answer
    }
}

std::unique_ptr<BlindTreeScanner> ScannerFor(const WatchedRoot& root, bool recursive,
                                             std::function<void()> wakeReader, DWORD& warning) {
    warning = ERROR_SUCCESS;
    if (!BlindFilesystemOf(root.fd.get()))
        return nullptr;
    warning = ERROR_CHANGES_FOUND_BY_SCANNING;
    const std::int64_t interval = ScanIntervalSeconds();
    if (interval == 0)
        return nullptr;
    return std::make_unique<BlindTreeScanner>(root.fd.get(), root.device, recursive, interval,
                                              std::move(wakeReader));
}

} // namespace nolvar::win32
