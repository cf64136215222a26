// The directory watcher: a thread that receives the system's change notifications for a
// folder tree and hands every entry, on the main thread, to a callback.
#pragma once

#include <windows.h>

#include "classes.h"
#include "sysutils.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

/// One notification entry as a callback sees it.
struct TInfoCallBack {
    std::int32_t Action = 0;  ///< FILE_ACTION_* code, or ACTION_NONE
    std::string Directory;    ///< the watched folder, ending with the path delimiter
    std::string OldFileName;  ///< in action 5 records: the name of the latest action 4 entry
    std::string FileName;     ///< the file's path relative to Directory
};

/// The action code of an empty notification: a completion that delivered no entry.
constexpr std::int32_t ACTION_NONE = 0;

/// Receives every entry; always called on the main thread.
using TWFSCallBack = void (*)(TInfoCallBack Info);

/// Told, on the main thread, that a watch has ended on an error (it could not start, or its
/// callback raised); Message is the error's text. Optional.
using TWFSErrorCallBack = void (*)(const std::string& Directory, const std::string& Message);
/// Told, on the main thread, that a watch's first request has been accepted. Optional.
using TWFSArmedCallBack = void (*)(const std::string& Directory);

/// The optional listeners of a watch beyond its callback.
struct TWFSEvents {
    TWFSErrorCallBack OnError = nullptr;
    TWFSArmedCallBack OnArmed = nullptr;
};

/// Raised on the watcher's thread when the watch cannot be started.
class WFSError : public Exception {
public:
    using Exception::Exception;
};

class TWFS;  // defined below by the watcher's implementer

/// Starts a watcher on Directory and puts it in the slot Watcher; a watcher that the slot held
/// before goes on running. Raises EThread when the thread cannot be created.
void StartWatch(const std::string& Directory, DWORD Filter, bool WatchSubtree,
                TWFSCallBack CallBack, TWFSEvents Events = {});

/// Stops the watcher in the slot, if any, and empties the slot; does not wait for it.
void StopWatch();
