#include "tests/platform/watched_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

std::vector<Change> ParseRecords(const unsigned char* buffer, DWORD bytes, DWORD capacity) {
    std::vector<Change> changes;
    EXPECT_LE(bytes, capacity);
    if (bytes == 0)
        return changes;
    DWORD offset = 0;
    for (;;) {
        EXPECT_EQ(offset % 4, 0u) << "records must start DWORD-aligned";
        EXPECT_LE(offset + 12, bytes);
        if (offset + 12 > bytes)
            break;
        DWORD next, action, nameLength;
        std::memcpy(&next, buffer + offset, 4);
        std::memcpy(&action, buffer + offset + 4, 4);
        std::memcpy(&nameLength, buffer + offset + 8, 4);
        EXPECT_LE(offset + 12 + nameLength, bytes) << "name runs past the reported bytes";
        std::u16string name(nameLength / 2, u'\0');
        std::memcpy(name.data(), buffer + offset + 12, name.size() * 2);
        char converted[4096];
        const int n = name.empty() ? 0
                                   : WideCharToMultiByte(CP_THREAD_ACP, 0, name.data(),
                                                         static_cast<int>(name.size()), converted,
                                                         sizeof converted, nullptr, nullptr);
        changes.push_back({action, std::string(converted, n)});
        if (next == 0)
            break;
        offset += next;
    }
    return changes;
}

WatchedFolder::WatchedFolder(const std::string& path, DWORD filter, DWORD bufferSize)
    : filter_(filter), bufferSize_(bufferSize) {
    if (bufferSize > sizeof buffer_)
        throw std::invalid_argument("buffer too large");
    folder_ = CreateFileA(
        path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder_ == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    port_ = CreateIoCompletionPort(folder_, nullptr, kKey, 0);
    if (!port_)
        throw std::runtime_error("cannot create a port");
}

WatchedFolder::~WatchedFolder() {
    CloseFolder();
    CloseHandle(port_);
}

void WatchedFolder::CloseFolder() {
    if (folder_ != INVALID_HANDLE_VALUE)
        CloseHandle(folder_);
    folder_ = INVALID_HANDLE_VALUE;
}

BOOL WatchedFolder::Request() {
    std::memset(buffer_, 0, sizeof buffer_);
    DWORD bytesReturned = 0;
    const BOOL ok = ReadDirectoryChangesW(folder_, buffer_, bufferSize_, TRUE, filter_,
                                          &bytesReturned, &overlapped_, nullptr);
    pending_ = ok != FALSE;
    return ok;
}

std::optional<Completion> WatchedFolder::Wait(std::chrono::milliseconds timeout) {
    Completion c;
    c.ok = GetQueuedCompletionStatus(port_, &c.bytes, &c.key, &c.overlapped,
                                     static_cast<DWORD>(timeout.count()));
    if (!c.ok && !c.overlapped)
        return std::nullopt;
    pending_ = false;
    if (!c.ok)
        c.error = GetLastError();
    c.changes = ParseRecords(buffer_, c.bytes, bufferSize_);
    return c;
}

std::vector<Change> WatchedFolder::CollectUntil(const std::string& name,
                                                std::optional<DWORD> action,
                                                std::chrono::milliseconds timeout) {
    std::vector<Change> all;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!pending_ && !Request())
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto completion = Wait(std::max(left, std::chrono::milliseconds(1)));
        if (!completion)
            break;
        all.insert(all.end(), completion->changes.begin(), completion->changes.end());
        if (std::any_of(completion->changes.begin(), completion->changes.end(),
                        [&](const Change& c) {
                            return c.name == name && (!action || c.action == *action);
                        }))
            break;
    }
    return all;
}

bool Contains(const std::vector<Change>& changes, DWORD action, const std::string& name) {
    return std::find(changes.begin(), changes.end(), Change{action, name}) != changes.end();
}

int CountNamed(const std::vector<Change>& changes, const std::string& name) {
    return static_cast<int>(std::count_if(changes.begin(), changes.end(),
                                          [&](const Change& c) { return c.name == name; }));
}
