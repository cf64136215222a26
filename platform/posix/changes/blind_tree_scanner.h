// Finds, by scanning on an interval, what changes on a blind filesystem without a notification.
#pragma once

#include <windows.h>

#include "platform/posix/changes/blind_folder.h"
#include "platform/posix/changes/change_desk.h"
#include "platform/posix/changes/change_request.h"
#include "platform/posix/changes/decoded_change.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace nolvar::win32 {

/// Lists a watched tree every interval for the files whose status changed since the scan
/// before (less a margin), and hands them over as a listing after a loss is handed over, but
/// without the empty completion: the caller simply receives more changes.
///
/// The walk runs on a thread of its own, so a server that stops answering holds only that
/// thread, never the reader of the kernel's events; a second thread keeps the time, starts
/// the scans and tells of a piece of a walk that has waited longer than the bound. The
/// threads share nothing with the session but what they own together, so a walk stuck in the
/// kernel may be left behind when the session ends.
class BlindTreeScanner {
  public:
    /// rootFd: the watched folder (copied); wakeReader: asks the session's reader to call
    /// Feed soon, from any thread, without blocking.
    BlindTreeScanner(int rootFd, dev_t device, bool recursive, std::int64_t intervalSeconds,
                     std::function<void()> wakeReader);
    ~BlindTreeScanner();
    BlindTreeScanner(const BlindTreeScanner&) = delete;
    BlindTreeScanner& operator=(const BlindTreeScanner&) = delete;

    /// On the reader thread: tells the desk of a filesystem that stopped answering and, when
    /// mayList (no listing after a loss runs), hands over what the walk found.
    void Feed(ChangeDesk& desk, bool mayList);
    /// On the reader thread: the folders the scans could not read (or found on another
    /// filesystem) since the last call.
    BlindFolderNews TakeBlindFolders();
    /// On the reader thread: the kernel reported these changes now. A scan does not hand over
    /// again a file whose status it finds no newer than the kernel's report of it.
    void NoteReported(const std::vector<DecodedChange>& changes);
    /// On the reader thread: the desk gave up the running listing, which turned into a loss;
    /// the scan's own walk is dropped and the next one reaches back as far.
    void Abandon();
    /// Ends both threads; a walk stuck in the kernel is left to end by itself.
    void Stop();

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::thread clock_;
    std::thread walker_;
    bool inDesk_ = false; // the reader's own: the walk's finds are the desk's running listing
};

/// The scanner a watched tree needs, or null: a tree whose filesystem shows every change needs
/// none, nor does any while scanning is turned off. warning: what to tell the caller once the
/// tree is armed (ERROR_CHANGES_FOUND_BY_SCANNING for a blind tree, scanned or not), or
/// ERROR_SUCCESS.
std::unique_ptr<BlindTreeScanner> ScannerFor(const WatchedRoot& root, bool recursive,
                                             std::function<void()> wakeReader, DWORD& warning);

} // namespace nolvar::win32
