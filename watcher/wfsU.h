// The directory watcher: a thread that receives the system's change notifications for a
// folder tree and hands every entry, on the main thread, to a callback.
#pragma once

#include <windows.h>

#include "rtl/classes.h"
#include "rtl/sysutils.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

/// One notification entry as a callback sees it.
struct TInfoCallBack {
    std::int32_t Action = 0; ///< FILE_ACTION_* code, or ACTION_NONE
    std::string Directory;   ///< the watched folder, ending with the path delimiter
    std::string OldFileName; ///< in action 5 records: the name of the latest action 4 entry
    std::string FileName;    ///< the file's path relative to Directory
};

/// The action code of an empty notification: a completion that delivered no entry.
constexpr std::int32_t ACTION_NONE = 0;

/// Receives every entry; always called on the main thread.
using TWFSCallBack = void (*)(TInfoCallBack Info);

/// Told, on the main thread, that a watch has ended on an error (it could not start, or its
/// callback raised, or the system refused a later request for good); Message is the error's
/// text. Optional.
using TWFSErrorCallBack = void (*)(const std::string& Directory, const std::string& Message);
/// Told, on the main thread, that a watch's first request has been accepted. Optional.
using TWFSArmedCallBack = void (*)(const std::string& Directory);
/// Told, on the main thread, of a folder below Directory that the watch does not see into (it
/// cannot be read, or another filesystem is mounted there), so that nothing written in it is
/// seen while it stays so: FileName is its path relative to Directory,
/// or empty for more such folders than could be named; Message says why.
using TWFSBlindCallBack = void (*)(const std::string& Directory, const std::string& FileName,
                                   const std::string& Message);

/// The optional listeners of a watch beyond its callback.
struct TWFSEvents {
    TWFSErrorCallBack OnError = nullptr;
    TWFSArmedCallBack OnArmed = nullptr;
    /// Told, on the main thread, that a request completed with an error while the watch goes
    /// on: part of the tree, or all of it for a while, is not watched (Message says why).
    TWFSErrorCallBack OnWarning = nullptr;
    /// Told of each folder the watch does not see into, once while it stays so. Without it
    /// such a folder is told to OnWarning, by its reason only.
    TWFSBlindCallBack OnBlind = nullptr;
};

/// Raised on the watcher's thread when the watch cannot be started, or when a later request is
/// refused because the watch has ended for good.
class WFSError : public Exception {
  public:
    using Exception::Exception;
};

class TWFS;

/// What the slot Watcher holds of a watcher. It outlives the watcher, which frees itself when its
/// thread ends, and tells whether the watcher still exists, so that a stop never reaches a freed
/// watcher.
class TWFSLink {
  public:
    /// Whether the watcher has not yet begun to free itself.
    bool Alive() const;
    /// Whether the watcher has released all it held: its folder's handle, with the threads
    /// that served it, and its port. Only its own thread is left to return. Whoever swaps what
    /// the watch runs on waits for this, not for !Alive().
    bool Ended() const;

  private:
    friend class TWFS;
    friend void StopWatch();

    mutable std::mutex mutex_;
    TWFS* watcher_ = nullptr;
    bool ended_ = false;
};

/// A thread that asks for change notifications on one folder (and, on request, the tree below
/// it) through a completion port, and has each completed batch walked on the main thread.
/// It starts as soon as it is created and frees itself when its thread ends.
class TWFS : public TThread {
  public:
    /// Starts watching Directory (a path delimiter is appended when missing). Link, when given,
    /// is told when the watcher goes. Raises EThread when the thread cannot be created.
    /// Create it with new only and never delete it: it frees itself.
    TWFS(const std::string& Directory, DWORD Filter, bool WatchSubtree, TWFSCallBack CallBack,
         TWFSEvents Events = {}, std::shared_ptr<TWFSLink> Link = nullptr);
    /// Runs on the watcher's own thread when it ends: wakes any wait, then closes the folder's
    /// handle (cancelling a pending request) and the port.
    ~TWFS() override;

  protected:
    void Execute() override;
    /// Reports an error that ended the watch to Events.OnError before the thread ends.
    void DoTerminate() override;

  private:
    friend void StopWatch();

    HANDLE OpenDirectory(const std::string& Directory);
    void WatchLoop();
    /// Issues one change request over the whole buffer; false when it is refused.
    bool RequestChanges();
    /// Waits for the next packet on the port and returns its key (0 for a stop packet).
    /// Raises WFSError when the wait returns without a packet. A request that completed with
    /// an error leaves it in FRequestError.
    ULONG_PTR WaitForPacket();
    /// Tells Events.OnWarning of a request that completed with an error.
    void ReportRequestError();
    void ClearBuffer();
    /// Walks FBuffer on the main thread, handing every entry to FCallBack.
    void DoCallBack();
    /// Whether the completion in FBuffer names folders the watch does not see into: this
    /// platform's layer completes a request so (an error, and records naming them); Windows
    /// never does.
    bool NamesBlindFolders() const;
    /// Hands every folder named in FBuffer to Events.OnBlind, on the main thread.
    void DoBlindCallBack();

    std::string FDirectory;
    DWORD FFilter = 0;
    bool FWatchSubtree = false;
    TWFSCallBack FCallBack = nullptr;
    HANDLE FDirHandle = nullptr;
    /// Room for one record naming any path the systems let a tree hold below its root: a
    /// record is 12 bytes and the name in UTF-16, and 64 KiB takes a name of 32,762 units,
    /// beyond Linux's 4,096-byte path limit and Windows's long-path limit of 32,767 units
    /// less its drive; it is also the most a request may ask for on a network share. A record
    /// that still does not fit (a tree deeper than any path) completes its request with an
    /// error, which is told to Events.OnWarning.
    static constexpr DWORD kBufferSize = 64 * 1024;
    alignas(DWORD) BYTE FBuffer[kBufferSize] = {};
    OVERLAPPED FOverlapped = {};
    LPOVERLAPPED FPOverlapped = nullptr;
    DWORD FBytesReturned = 0;
    /// Written once by the watcher's thread, read by StopWatch on the main thread.
    std::atomic<HANDLE> FCompletionPort{nullptr};
    DWORD FBytesTransferred = 0;
    std::string FOldFileName;

    TWFSEvents FEvents;
    /// The error that the folder's open left, reported instead of the refused request's.
    DWORD FOpenError = ERROR_SUCCESS;
    /// The error the last completed request carried, ERROR_SUCCESS for most.
    DWORD FRequestError = ERROR_SUCCESS;
    std::shared_ptr<TWFSLink> FLink;
};

/// The watcher that the last StartWatch created, until StopWatch empties it; main thread only.
extern std::shared_ptr<TWFSLink> Watcher;

/// Starts a watcher on Directory and puts it in the slot Watcher; a watcher that the slot held
/// before goes on running. Raises EThread when the thread cannot be created.
void StartWatch(const std::string& Directory, DWORD Filter, bool WatchSubtree,
                TWFSCallBack CallBack, TWFSEvents Events = {});

/// Stops the watcher in the slot, if any, and empties the slot; does not wait for it.
void StopWatch();
