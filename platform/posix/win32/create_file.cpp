#include <windows.h>

#include "platform/posix/win32/directory_object.h"
#include "platform/posix/win32/file_object.h"
#include "platform/posix/changes/quiet_open.h"
#include "platform/posix/win32/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <string>

using namespace nolvar::win32;

// Share modes are not enforced: Linux has no mandatory file locking, so other processes stay
// free to read, write, rename and delete whatever the layer has open.

namespace {

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

HANDLE FailFromErrno(int err) {
    return Fail(ErrorFromErrno(err));
}

// Windows tells a missing file in an existing folder (FILE_NOT_FOUND) from a missing folder
// on the way to it (PATH_NOT_FOUND).
DWORD NotFoundError(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st {};
    const bool parentIsFolder = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Why a folder could not be found: the watcher adds a trailing delimiter to what it is
// given, so "file/" (ENOTDIR) names a file and gets the error a file gets.
DWORD FolderOpenError(const std::string& path, int statError) {
    if (statError == ENOTDIR && path.size() > 1 && path.back() == '/') {
        const auto end = path.find_last_not_of('/');
        struct stat st {};
        if (end != std::string::npos && ::stat(path.substr(0, end + 1).c_str(), &st) == 0 &&
            !S_ISDIR(st.st_mode))
            return ERROR_DIRECTORY;
    }
    if (statError == ENOENT || statError == ENOTDIR)
        return ERROR_PATH_NOT_FOUND;
    return ErrorFromErrno(statError);
}

// The path as given, made absolute against the current folder of the moment it is opened, so
// that it keeps naming the same place when the process changes its current folder. Links in
// it are kept: the path is what the caller builds its file names from.
std::string AbsolutePath(const char* path) {
    if (path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return {};
    return std::string(cwd) + "/" + path;
}

// A handle that only lists a folder (the watcher's kind of open) rather than reading data.
bool WantsFolderListing(DWORD access, DWORD flags) {
    return (flags & FILE_FLAG_BACKUP_SEMANTICS) && (access & FILE_LIST_DIRECTORY) &&
           !(access & (GENERIC_READ | GENERIC_WRITE));
}

HANDLE OpenFolder(const char* path, DWORD disposition) {
    if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)
        return Fail(disposition == CREATE_NEW ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
    // O_DIRECTORY: if the folder was swapped for a FIFO since the stat(), the open fails
    // instead of blocking.
    UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return errno == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : FailFromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return FailFromErrno(errno);
    return InsertHandle(
        std::make_shared<DirectoryObject>(std::move(fd), st.st_dev, st.st_ino, AbsolutePath(path)));
}

int OpenFlags(DWORD access) {
    int flags = O_RDONLY;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags = O_RDWR;
    else if (access & GENERIC_WRITE)
        flags = O_WRONLY;
    // O_NONBLOCK keeps a FIFO or device that slipped in after the stat() from blocking the
    // open. Only a regular file is kept open, and on one the flag has no effect, so it stays.
    return flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
}

HANDLE OpenRegularFile(const char* path, DWORD access, DWORD disposition,
                       std::optional<uid_t> owner) {
    const bool exists = owner.has_value();
    int flags = OpenFlags(access);
    switch (disposition) {
    case CREATE_NEW:
        if (exists)
            return Fail(ERROR_FILE_EXISTS);
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        break;
    }
    UniqueFd fd(flags & O_CREAT ? ::open(path, flags, 0666)
                                : OpenQuietly(AT_FDCWD, path, flags, owner));
    if (!fd) {
        if (errno == ENOENT)
            return Fail(NotFoundError(path));
        return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailFromErrno(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return FailFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);

    HANDLE handle = InsertHandle(std::make_shared<FileObject>(std::move(fd)));
    const bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE Open(const char* path, DWORD access, DWORD disposition, DWORD flags) {
    // stat() first: a FIFO, socket or device is refused without being opened at all, since
    // even a non-blocking open of some devices has side effects.
    struct stat st {};
    const bool exists = ::stat(path, &st) == 0;
    const int statError = errno;

    if (exists && S_ISDIR(st.st_mode)) {
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS))
            return Fail(ERROR_ACCESS_DENIED);
        return OpenFolder(path, disposition);
    }
    if (WantsFolderListing(access, flags))
        return Fail(exists ? ERROR_DIRECTORY : FolderOpenError(path, statError));
    if (exists && !S_ISREG(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (!exists) {
        if (statError == ENOENT) {
            if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
                return Fail(NotFoundError(path));
        } else {
            return FailFromErrno(statError);
        }
    }
    return OpenRegularFile(path, access, disposition,
                           exists ? std::optional<uid_t>(st.st_uid) : std::nullopt);
}

} // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    if (!lpFileName || dwCreationDisposition < CREATE_NEW ||
        dwCreationDisposition > TRUNCATE_EXISTING ||
        (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & GENERIC_WRITE)))
        return Fail(ERROR_INVALID_PARAMETER);
    if (*lpFileName == '\0')
        return Fail(ERROR_PATH_NOT_FOUND);
    try {
        return Open(lpFileName, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
