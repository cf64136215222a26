// A folder watched through the layer's public calls, as the watcher uses them, with helpers
// that turn completions back into (action, name) pairs.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

/// One entry of a completed request, its name converted the way the watcher converts it.
struct Change {
    DWORD action;
    std::string name;
    bool operator==(const Change&) const = default;
};

/// What one wait on the port gave.
struct Completion {
    BOOL ok = FALSE;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    std::vector<Change> changes;
};

/// Parses a buffer of FILE_NOTIFY_INFORMATION records, checking their layout as it goes.
std::vector<Change> ParseRecords(const unsigned char* buffer, DWORD bytes, DWORD capacity);

/// A folder handle bound to its own port, with the watcher's buffer of 4097 bytes.
class WatchedFolder {
  public:
    static constexpr ULONG_PTR kKey = 0x5A5A;
    static constexpr DWORD kBufferSize = 4097;

    explicit WatchedFolder(const std::string& path, DWORD filter = FILE_NOTIFY_CHANGE_LAST_WRITE,
                           DWORD bufferSize = kBufferSize);
    ~WatchedFolder();
    WatchedFolder(const WatchedFolder&) = delete;
    WatchedFolder& operator=(const WatchedFolder&) = delete;

    HANDLE folder() const { return folder_; }
    HANDLE port() const { return port_; }
    OVERLAPPED* overlapped() { return &overlapped_; }

    /// Zeroes the buffer and issues a request; returns its result.
    BOOL Request();
    /// Waits up to timeout for one completion.
    std::optional<Completion> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Requests and waits until an entry named name (with action, when given) arrives or the
    /// deadline passes; returns every entry received meanwhile.
    std::vector<Change> CollectUntil(const std::string& name,
                                     std::optional<DWORD> action = std::nullopt,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Closes the folder handle (the port stays until destruction).
    void CloseFolder();

  private:
    HANDLE folder_ = INVALID_HANDLE_VALUE;
    HANDLE port_ = nullptr;
    DWORD filter_;
    DWORD bufferSize_;
    bool pending_ = false;
    OVERLAPPED overlapped_{};
    alignas(DWORD) unsigned char buffer_[8192];
};

/// Whether changes holds an entry with this action and name.
bool Contains(const std::vector<Change>& changes, DWORD action, const std::string& name);
/// How many entries of changes carry name.
int CountNamed(const std::vector<Change>& changes, const std::string& name);
