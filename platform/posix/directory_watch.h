// The change notifications of one folder handle: its inotify watches, its reader thread,
// the changes it holds and the requests waiting for them.
#pragma once

#include <windows.h>

#include "change_queue.h"
#include "event_decoder.h"
#include "unique_fd.h"
#include "watch_tree.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nolvar::win32 {

class CompletionPort;

/// What the first request fixes for the life of the handle.
struct WatchSettings {
    DWORD filter;
    bool subtree;
};

/// One ReadDirectoryChangesW request waiting for changes.
struct ChangeRequest {
    void* buffer;
    DWORD length;
    OVERLAPPED* overlapped;
    std::weak_ptr<CompletionPort> port;
    ULONG_PTR key;
};

/// A thread blocks in poll() on the inotify descriptor and a stop eventfd, drains the kernel
/// queue into the held changes as soon as events arrive (so the kernel queue rarely
/// overflows, even while the caller is busy between requests), and completes the oldest
/// pending request whenever changes are held.
class DirectoryWatch {
  public:
    /// Past this many bytes the held changes are dropped and the next request reports the
    /// loss, as a Windows request does when its changes no longer fit.
    static constexpr std::size_t kDefaultHoldLimit = 8 * 1024 * 1024;

    /// folderFd: a descriptor of the watched folder, owned from now on.
    DirectoryWatch(UniqueFd folderFd, dev_t device, WatchSettings settings,
                   std::size_t holdLimit = kDefaultHoldLimit);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    /// Arms every watch, then starts the reader: every change after a successful return is
    /// reported. Returns ERROR_SUCCESS or the Win32 error that stops the watch.
    DWORD Start();
    /// Queues a request; it completes at once when changes are held already.
    void Submit(ChangeRequest request);
    /// Stops and joins the reader, then completes the pending requests with
    /// ERROR_OPERATION_ABORTED. Nothing writes into a request's buffer after it returns.
    void Stop();

  private:
    void Run();
    void Drain();
    void Rebuild();
    void Publish(std::vector<DecodedChange>& changes);
    void PublishOverflow();
    void ServeLocked();
    static void Complete(const ChangeRequest& request, DWORD bytes, DWORD error);

    UniqueFd folderFd_;
    UniqueFd inotifyFd_; // replaced by the reader thread when it rebuilds the watches
    UniqueFd stopFd_;
    WatchTree tree_;
    EventDecoder decoder_;
    std::unique_ptr<char[]> readBuffer_;
    const std::size_t holdLimit_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;

    std::mutex mutex_; // guards what follows
    ChangeQueue held_;
    std::deque<ChangeRequest> requests_;
    bool changesLost_ = false; // the next request completes without entries
};

} // namespace nolvar::win32
