#include "platform/posix/changes/change_engine.h"

#include "platform/posix/changes/mount_table.h"
#include "platform/posix/changes/path_parts.h"
#include "platform/posix/changes/realtime_clock.h"
#include "platform/posix/win32/win_error.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace nolvar::win32 {

namespace {

// Room for a few thousand events per read(); a multiple of every event header's alignment.
constexpr std::size_t kReadBufferSize = 64 * 1024;
// How far file times may lag the clock a listing's start was read from: the kernel stamps
// them from a clock that advances a tick (at most 10 ms) at a time.
constexpr std::int64_t kClockGrainNs = 20'000'000;
// Listings that follow each other this closely belong to one busy spell.
constexpr std::int64_t kBusySpellNs = 10'000'000'000;
// Entries a listing hands over per step: a step costs a few milliseconds of the reader's time,
// which meanwhile reads no kernel events.
constexpr std::size_t kListingStep = 4096;

} // namespace

ChangeEngine::ChangeEngine(const WatchedRoot& root, WatchSettings settings, EventSource& source,
                           std::size_t holdLimit)
    : root_(root), settings_(settings), source_(source),
      // operator new[] aligns for any fundamental type, which covers every event header.
      readBuffer_(std::make_unique<char[]>(kReadBufferSize)), guard_(root.path), reader_(desk_),
      desk_(settings.filter, holdLimit, [this] { reader_.Wake(); }),
      mountTable_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

ChangeEngine::~ChangeEngine() {
    Stop();
}

DWORD ChangeEngine::Start(std::function<void()> beforeArming) {
    if (source_.Descriptor() < 0)
        if (const int err = source_.Renew(false))
            return ErrorFromErrno(err);
    // What changes from here on is new; what came before is what the caller asked to watch.
    lastEmptied_ = RealtimeNowNs();
    return reader_.Start({
        .start = [this, beforeArming = std::move(beforeArming)]() -> DWORD {
            if (beforeArming)
                beforeArming();
            // A partly watched tree would miss changes without a word, so the watch limit
            // fails the request that asked for the tree.
            if (const int err = source_.Arm())
                return err == ENOSPC ? ERROR_NOT_ENOUGH_QUOTA : ErrorFromErrno(err);
            TellBlind(ArmedBlindFolders(), true);
            DWORD blind = ERROR_SUCCESS;
            scanner_ = ScannerFor(
                root_, settings_.subtree, [this] { reader_.Wake(); }, blind);
            if (blind != ERROR_SUCCESS)
                desk_.ReportError(blind, false);
            return ERROR_SUCCESS;
        },
        .descriptor = [this] { return source_.Descriptor(); },
        .drain = [this] { Drain(); },
        // A dead descriptor: start over on a new one.
        .recover = [this] { Recover(desk_.OldestHeld(lastEmptied_), true); },
        .guard = [this] { return guard_.Descriptor(); },
        .woken = [this] { Woken(); },
        .mounts = [this] { return mountTable_ ? mountTable_.get() : -1; },
        .mountsChanged =
            [this] {
                BlindFolderNews news;
                NoteMountsInside(news);
                TellBlind(std::move(news), false);
            },
    });
}

void ChangeEngine::Stop() {
    if (scanner_)
        scanner_->Stop();
    reader_.Stop();
    desk_.AbortAll();
}

void ChangeEngine::Drain() {
    std::vector<DecodedChange> changes;
    // Every event still to be read happened after the latest read that emptied the queue.
    const std::int64_t batchFloor = lastEmptied_;
    const std::int64_t lossFloor = std::min(desk_.OldestHeld(lastEmptied_), batchFloor);
    // A folder that joins the tree may hold files that nothing has reported yet.
    const ListingRule joined{std::min(desk_.OldestUndelivered(batchFloor), batchFloor) -
                             kListingMarginNs};
    // What the caller had dealt with before this read began may have been tested after a folder
    // above it was renamed: that rename is still queued, and can only report it again under its
    // new path while it is kept. It is let go once a read begun after that has emptied the queue.
    const std::uint64_t handedOver = desk_.HandedOver();
    bool emptied = false;
    while (!reader_.Stopping()) {
        const std::int64_t started = RealtimeNowNs();
        const ssize_t n = source_.Read(readBuffer_.get(), kReadBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            lastEmptied_ = started;
            emptied = true;
            break;
        }
        if (n <= 0) {
            Recover(lossFloor, true); // the descriptor died: start over on a new one
            return;
        }
        source_.Decode(readBuffer_.get(), static_cast<std::size_t>(n), joined, changes);
        if (source_.NeedsRescan()) {
            Recover(RescanFloor(lossFloor), false);
            return;
        }
        // Both kernels fill a read with every queued event that fits, so a read that left room
        // for the largest one emptied the queue: the read that would only fail with EAGAIN is
        // skipped (most wake-ups bring a single event), and poll() tells when more arrive.
        if (kReadBufferSize - static_cast<std::size_t>(n) >= source_.LargestEvent()) {
            lastEmptied_ = started;
            emptied = true;
            break;
        }
        // Published per full read, so that a steady stream of events still reaches the requests.
        Publish(changes, batchFloor);
    }
    source_.QueueDrained(joined, changes);
    if (emptied)
        source_.ForgetHandedOver(handedOver);
    if (source_.NeedsRescan()) {
        Recover(RescanFloor(lossFloor), false);
        return;
    }
    if (const DWORD warning = source_.TakeWarning())
        desk_.ReportError(warning, false);
    TellBlind(source_.TakeBlindFolders(), false);
    FollowRoot(changes);
    Publish(changes, batchFloor);
    FeedListing();
}

// Whatever was lost, the answer is the same: the source starts over, watching the whole tree
// anew, and every file changed since the loss could have begun is listed once the caller has
// been told, with a request completed without entries, as a Windows request is told of an
// overflow.
void ChangeEngine::Recover(std::int64_t since, bool descriptorDied) {
    if (const int err = source_.Renew(descriptorDied)) {
        desk_.ReportError(ErrorFromErrno(err), true);
        return;
    }
    lastEmptied_ = RealtimeNowNs();
    const int err = source_.Arm();
    if (err != 0 && err != ENOSPC) {
        // The watched folder itself can no longer be watched.
        desk_.ReportError(ErrorFromErrno(err), true);
        return;
    }
    desk_.Lost(since, err == ENOSPC ? ERROR_NOT_ENOUGH_QUOTA : ERROR_SUCCESS);
    TellBlind(ArmedBlindFolders(), true);
    FeedListing();
}

// The caller builds every reported path from the folder's path as it opened it. While that
// path leads elsewhere (the folder or one above it was renamed, moved or deleted, or a link on
// the way points elsewhere), the paths would name the wrong files: the caller is told, and
// nothing is reported until the folder is back, when everything changed meanwhile is listed.
void ChangeEngine::FollowRoot(std::vector<DecodedChange>& changes) {
    const bool inPlace = StandsAtItsPath(root_);
    if (inPlace && !awaySince_)
        return;
    changes.clear();
    if (inPlace) {
        const std::int64_t since = *awaySince_;
        awaySince_.reset();
        source_.RootReturned();
        listing_.reset();
        listedBefore_.reset(); // its paths were wrong while the folder was away
        desk_.ListingAbandoned();
        if (scanner_)
            scanner_->Abandon();
        Recover(since, false);
        return;
    }
    if (!awaySince_) {
        awaySince_ = std::min(desk_.OldestUndelivered(lastEmptied_), lastEmptied_);
        desk_.ReportError(ERROR_FILE_INVALID, false);
    }
}

void ChangeEngine::Publish(std::vector<DecodedChange>& changes, std::int64_t batchFloor) {
    if (awaySince_) {
        changes.clear();
        return;
    }
    if (scanner_)
        scanner_->NoteReported(changes);
    desk_.Publish(changes, batchFloor, source_.Emitted());
}

// The guard saw a name come or go above the watched folder, or the desk wants the listing to
// go on.
void ChangeEngine::Woken() {
    guard_.Consume();
    std::vector<DecodedChange> none;
    FollowRoot(none);
    FeedListing();
}

// Runs the listing that ends a loss a step at a time, while the caller takes what it found:
// it never holds more than a few steps, and the reader goes back to the kernel's events
// between wake-ups.
void ChangeEngine::FeedListing() {
    if (awaySince_)
        return; // its paths would be wrong; the listing after the return covers it
    if (!listing_) {
        const std::optional<std::int64_t> since = desk_.TakeListingDue();
        if (!since) {
            if (scanner_)
                FeedScanner(true);
            return;
        }
        // In a busy spell losses follow each other, and each listing hands over everything
        // changed before it began, so the next one reaches back only by the clock's grain:
        // with the full margin, every loss of the spell would list the last seconds again. The
        // margin for a stepped clock is kept for the first listing of a spell.
        const bool inSpell = listedBefore_ && *since - *listedBefore_ < kBusySpellNs;
        std::int64_t floor = *since - (inSpell ? kClockGrainNs : kListingMarginNs);
        if (listedBefore_)
            floor = std::max(floor, *listedBefore_ - kClockGrainNs);
        listingBegan_ = RealtimeNowNs();
        listing_.emplace(root_.fd.get(), root_.device, "", ListingRule{floor}, settings_.subtree);
    }
    std::vector<FoundEntry> found;
    while (listing_ && desk_.WantsListed() && !reader_.Stopping()) {
        found.clear();
        const bool ended = listing_->Next(kListingStep, found);
        desk_.AddListed(found);
        TellBlind(listing_->TakeBlindFolders(), false);
        if (!ended)
            continue;
        const int err = listing_->Error();
        listing_.reset();
        if (err != 0) {
            desk_.ReportError(ErrorFromErrno(err), true); // the watched folder is gone
        } else {
            listedBefore_ = listingBegan_;
            desk_.ListingDone();
        }
    }
    if (scanner_)
        FeedScanner(!listing_);
}

BlindFolderNews ChangeEngine::ArmedBlindFolders() {
    BlindFolderNews news = source_.TakeBlindFolders();
    NoteMountsInside(news);
    return news;
}

// Both kernel sources stay on the watched folder's filesystem, so a filesystem mounted inside
// the tree is a folder nothing is seen in. The mount table names them all, also where arming
// never looks (below a folder that cannot be read), and tells when it changes.
void ChangeEngine::NoteMountsInside(BlindFolderNews& news) {
    if (!settings_.subtree || !mountTable_)
        return;
    const std::optional<std::string> rootPath = KernelPathOf(root_.fd.get());
    if (!rootPath)
        return;
    const std::vector<MountLine> mounts = ParseMountTable(ReadMountTable(mountTable_.get()));
    quietMounts_ = OtherFilesystemsBelow(mounts, root_.device, *rootPath, true);
    for (std::string& path : OtherFilesystemsBelow(mounts, root_.device, *rootPath)) {
        if (news.blind.size() >= BlindFolderNotes::kMaxNamed) {
            news.more = true;
            break;
        }
        news.blind.push_back({std::move(path), EXDEV});
    }
}

void ChangeEngine::TellBlind(BlindFolderNews news, bool rebuilt) {
    std::erase_if(news.blind, [this](const BlindFolder& folder) {
        return folder.error == EXDEV && std::find(quietMounts_.begin(), quietMounts_.end(),
                                                  folder.relativePath) != quietMounts_.end();
    });
    const bool more = news.more;
    std::vector<BlindFolder> untold =
        rebuilt ? blindSpots_.Rebuild(std::move(news)) : blindSpots_.Add(std::move(news));
    if (!untold.empty() || more)
        desk_.ReportBlind(untold, more);
}

void ChangeEngine::FeedScanner(bool mayList) {
    scanner_->Feed(desk_, mayList);
    TellBlind(scanner_->TakeBlindFolders(), false);
}

// Whatever the source missed while its picture of the tree was wrong happened after it last
// was right.
std::int64_t ChangeEngine::RescanFloor(std::int64_t lossFloor) const {
    const auto doubt = source_.DoubtSince();
    return doubt ? std::min(lossFloor, *doubt) : lossFloor;
}

} // namespace nolvar::win32
