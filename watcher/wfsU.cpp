#include "watcher/wfsU.h"

#include "watcher/notification_walk.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

std::shared_ptr<TWFSLink> Watcher;

namespace {

// Others stay free to read, write, delete and rename in the folder while it is watched, and
// requests complete through the port rather than in the call.
constexpr DWORD DirectoryShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD DirectoryOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED;

std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace

bool TWFSLink::Alive() const {
    std::lock_guard lock(mutex_);
    return watcher_ != nullptr;
}

bool TWFSLink::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

TWFS::TWFS(const std::string& Directory, DWORD Filter, bool WatchSubtree, TWFSCallBack CallBack,
           TWFSEvents Events, std::shared_ptr<TWFSLink> Link)
    : TThread(true), FEvents(Events), FLink(std::move(Link)) {
    FreeOnTerminate = true;
    FDirectory = IncludeTrailingBackslash(Directory);
    FFilter = Filter;
    FWatchSubtree = WatchSubtree;
    FOldFileName.clear();
    std::memset(&FOverlapped, 0, sizeof FOverlapped);
    FPOverlapped = &FOverlapped;
    ClearBuffer();
    FCallBack = CallBack;
    if (FLink) {
        std::lock_guard lock(FLink->mutex_);
        FLink->watcher_ = this;
    }
    // Last: from here on the thread may run, and even end and free this object.
    Resume();
}

TWFS::~TWFS() {
    // First of all, so that a StopWatch still holding the link stops touching this object.
    if (FLink) {
        std::lock_guard lock(FLink->mutex_);
        FLink->watcher_ = nullptr;
    }
    const HANDLE port = FCompletionPort.load();
    PostQueuedCompletionStatus(port, 0, 0, nullptr);
    // Closing the folder before the port cancels a pending request while its completion still
    // has a port to go to; FBuffer and FOverlapped are released only after both.
    CloseHandle(FDirHandle);
    FDirHandle = nullptr;
    CloseHandle(port);
    FCompletionPort.store(nullptr);
    // Last: the lock orders everything above before whoever sees the flag.
    if (FLink) {
        std::lock_guard lock(FLink->mutex_);
        FLink->ended_ = true;
    }
}

void TWFS::Execute() {
    FDirHandle = OpenDirectory(FDirectory);
    WatchLoop();
}

void TWFS::DoTerminate() {
    if (FEvents.OnError) {
        if (const std::exception_ptr error = FatalException()) {
            const std::string message = MessageOf(error);
            Synchronize([this, &message] { FEvents.OnError(FDirectory, message); });
        }
    }
    TThread::DoTerminate();
}

HANDLE TWFS::OpenDirectory(const std::string& Directory) {
    const HANDLE handle = CreateFileA(Directory.c_str(), FILE_LIST_DIRECTORY, DirectoryShareMode,
                                      nullptr, OPEN_EXISTING, DirectoryOpenFlags, nullptr);
    // Kept now: the port creation and the request that follow overwrite the last error.
    FOpenError = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return handle;
}

void TWFS::WatchLoop() {
    FCompletionPort.store(
        CreateIoCompletionPort(FDirHandle, nullptr, reinterpret_cast<ULONG_PTR>(this), 0));
    ClearBuffer();
    if (!RequestChanges()) {
        const DWORD error = FDirHandle == INVALID_HANDLE_VALUE ? FOpenError : GetLastError();
        throw WFSError(SysErrorMessage(error));
    }
    if (FEvents.OnArmed)
        Synchronize([this] { FEvents.OnArmed(FDirectory); });
    while (!Terminated()) {
        if (WaitForPacket() != 0) {
            // The main thread reads FBuffer only while this thread is held in Synchronize, and
            // the next request is issued only after the walk has returned.
            // Folders the watch does not see into go to their own listener; without one, the
            // completion is an error like any other, its records unread.
            const bool namesBlind = NamesBlindFolders();
            const bool blind = namesBlind && FEvents.OnBlind;
            if (namesBlind && !blind)
                ClearBuffer();
            if (blind)
                Synchronize([this] { DoBlindCallBack(); });
            else
                Synchronize([this] { DoCallBack(); });
            ClearBuffer();
            FBytesReturned = 0;
            // A refused request means the watch has ended for good: waiting on would watch
            // nothing without a word, so the watcher ends with the reason, as when it could
            // not start (the completion before it, which told of the same error, is no warning
            // then). A stop already asked for ends it anyway.
            if (!RequestChanges() && !Terminated())
                throw WFSError(SysErrorMessage(GetLastError()));
            if (!blind)
                ReportRequestError();
        } else {
            Terminate();
        }
    }
}

bool TWFS::RequestChanges() {
    const BOOL watchSubtree = FWatchSubtree ? BOOL(-1) : FALSE;
    return ReadDirectoryChangesW(FDirHandle, FBuffer, sizeof FBuffer, watchSubtree, FFilter,
                                 &FBytesReturned, &FOverlapped, nullptr) != FALSE;
}

ULONG_PTR TWFS::WaitForPacket() {
    ULONG_PTR key = 0;
    FPOverlapped = nullptr;
    const BOOL taken = GetQueuedCompletionStatus(FCompletionPort.load(), &FBytesTransferred, &key,
                                                 &FPOverlapped, INFINITE);
    // A failure with no OVERLAPPED took no packet (no port, or the port went away): the key is
    // meaningless, and waiting again would only fail again at once.
    if (!taken && FPOverlapped == nullptr)
        throw WFSError(SysErrorMessage(GetLastError()));
    FRequestError = taken ? ERROR_SUCCESS : GetLastError();
    return key;
}

void TWFS::ReportRequestError() {
    // An aborted request only means the handle is closing.
    if (FRequestError == ERROR_SUCCESS || FRequestError == ERROR_OPERATION_ABORTED ||
        !FEvents.OnWarning)
        return;
    const std::string message = SysErrorMessage(FRequestError);
    Synchronize([this, &message] { FEvents.OnWarning(FDirectory, message); });
}

bool TWFS::NamesBlindFolders() const {
    return FRequestError != ERROR_SUCCESS && FRequestError != ERROR_OPERATION_ABORTED &&
           FBytesTransferred > 0;
}

void TWFS::DoBlindCallBack() {
    const std::string message = SysErrorMessage(FRequestError);
    const std::size_t size = std::min<std::size_t>(FBytesTransferred, sizeof FBuffer);
    ForEachNotifiedName(
        std::span<const BYTE>(FBuffer, size),
        [this, &message](const std::string& name) { FEvents.OnBlind(FDirectory, name, message); });
}

void TWFS::ClearBuffer() {
    std::memset(FBuffer, 0, sizeof FBuffer);
}

void TWFS::DoCallBack() {
    WalkNotifications(FBuffer, FDirectory, FOldFileName, FCallBack,
                      [this] { return Terminated(); });
}

void StartWatch(const std::string& Directory, DWORD Filter, bool WatchSubtree,
                TWFSCallBack CallBack, TWFSEvents Events) {
    auto link = std::make_shared<TWFSLink>();
    // The watcher owns itself: its thread frees it. The slot keeps only the link, since the
    // watcher may already be gone by the time the constructor returns.
    new TWFS(Directory, Filter, WatchSubtree, CallBack, Events, link);
    Watcher = std::move(link);
}

void StopWatch() {
    const std::shared_ptr<TWFSLink> link = std::exchange(Watcher, nullptr);
    if (!link)
        return;
    HANDLE port = nullptr;
    {
        // Held while the watcher is touched: its destructor takes the same lock first, so it
        // cannot be freed between the test and the use.
        std::lock_guard lock(link->mutex_);
        if (!link->watcher_)
            return;
        // The flag first, then the port: a watcher that stores its port and then tests the flag
        // either sees the flag, or stored the port before this read and gets the stop packet.
        link->watcher_->Terminate();
        port = link->watcher_->FCompletionPort.load();
    }
    // The watcher may be gone by now and its port closed; handles are never reused, so the post
    // then fails without reaching anyone else. With no port yet the flag alone stops it.
    PostQueuedCompletionStatus(port, 0, 0, nullptr);
}
