// The file routines on Win32 file handles. A TFileHandle holds the HANDLE's value.

#include "rtl/file_routines.h"
#include "rtl/write_all.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

/// The error as the callers compare it: the conditions they ask about (a missing file, a taken
/// name, another volume) as the portable codes, every other one as the system's own.
std::error_code ErrorCodeOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_NOT_SAME_DEVICE:
        return std::make_error_code(std::errc::cross_device_link);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_CANT_ACCESS_FILE:
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return std::make_error_code(std::errc::broken_pipe);
    case ERROR_DIRECTORY:
        return std::make_error_code(std::errc::not_a_directory);
    default:
        return {static_cast<int>(code), std::system_category()};
    }
}

std::error_code LastError() {
    return ErrorCodeOf(GetLastError());
}

HANDLE Handle(const TFileHandle& file) {
    return reinterpret_cast<HANDLE>(file.Get());
}

TFileHandle::Native NativeOf(HANDLE handle) {
    return reinterpret_cast<TFileHandle::Native>(handle);
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// The current user's SID as text, for the private security descriptors; "" when unknown.
std::string CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string text;
    if (size > 0) {
        auto info = std::make_unique<BYTE[]>(size);
        LPSTR sid = nullptr;
        if (GetTokenInformation(token, TokenUser, info.get(), size, &size) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

/// A security descriptor that gives the current user alone access, and no one the right to
/// run the file: what the quarantine and the log must be. Folders pass their access on to
/// what is made in them.
class PrivateSecurity {
  public:
    explicit PrivateSecurity(bool folder) {
        const std::string sid = CurrentUserSid();
        if (sid.empty())
            return;
        // FR FW SD RC WD: read, write, delete, read and change the permissions; no FX.
        const std::string sddl =
            folder ? "D:P(A;OICI;FRFWSDRCWD;;;" + sid + ")" : "D:P(A;;FRFWSDRCWD;;;" + sid + ")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor, nullptr))
            descriptor_.reset(descriptor);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_.get();
        attributes_.bInheritHandle = FALSE;
    }
    /// Null when no descriptor could be made: the object then gets the folder's inherited one.
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

  private:
    struct LocalFreer {
        void operator()(void* memory) const { LocalFree(memory); }
    };
    std::unique_ptr<void, LocalFreer> descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

bool IsLink(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void Describe(const BY_HANDLE_FILE_INFORMATION& info, TFileStatus& status) {
    status.Device = info.dwVolumeSerialNumber;
    status.Node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status.Regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                               FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    status.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.SymbolicLink = IsLink(info);
    status.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.Links = info.nNumberOfLinks;
}

std::error_code DescribeHandle(HANDLE handle, TFileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return LastError();
    Describe(info, status);
    return {};
}

/// Opens path itself, a link as a link, for asking about it; INVALID_HANDLE_VALUE on failure.
HANDLE OpenForQuery(const std::string& path) {
    return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD Clamp(std::size_t count) {
    return static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
}

} // namespace

TFileHandle::~TFileHandle() {
    if (native_ != None)
        CloseHandle(reinterpret_cast<HANDLE>(native_));
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : native_(other.native_) {
    other.native_ = None;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        TFileHandle old(native_);
        native_ = other.native_;
        other.native_ = None;
    }
    return *this;
}

std::error_code TFileHandle::Close() {
    if (native_ == None)
        return {};
    const HANDLE handle = reinterpret_cast<HANDLE>(native_);
    native_ = None;
    return CloseHandle(handle) ? std::error_code() : LastError();
}

std::string WhyNotOurs(const TFileStatus& status, bool folder) {
    // Access is the folder's own list here, set when the program made it; the kind is what a
    // planted junction or link would change.
    if (status.SymbolicLink)
        return "is a symbolic link";
    if (folder ? !status.Directory : !status.Regular)
        return folder ? "is not a folder" : "is not a regular file";
    return {};
}

TFileHandle FileOpen(const std::string& path, TFileOpen how, std::error_code& error) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    switch (how) {
    case TFileOpen::Read:
    case TFileOpen::ReadNoLink: {
        const DWORD flags = how == TFileOpen::ReadNoLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
        handle = CreateFileA(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | flags, nullptr);
        break;
    }
    case TFileOpen::AppendPrivate:
    case TFileOpen::CreatePrivate: {
        PrivateSecurity security(false);
        // FILE_APPEND_DATA alone makes every write land at the end, as O_APPEND does.
        const DWORD access =
            how == TFileOpen::AppendPrivate ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
        const DWORD disposition = how == TFileOpen::AppendPrivate ? OPEN_ALWAYS : CREATE_NEW;
        // Shared like a POSIX file, which takes no lock: the log may be open twice at once.
        handle = CreateFileA(path.c_str(), access, ShareAll, security.Attributes(), disposition,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        break;
    }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastError();
        return {};
    }
    TFileHandle file(NativeOf(handle));
    if (how != TFileOpen::Read) {
        // A link in the last place was opened as itself: refused, as the POSIX open refuses it.
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handle, &info) && IsLink(info)) {
            error = ErrorCodeOf(ERROR_CANT_ACCESS_FILE);
            return {};
        }
    }
    error = {};
    return file;
}

std::error_code FileStatusOf(const std::string& path, TFileStatus& status) {
    const TFileHandle file(NativeOf(OpenForQuery(path)));
    if (!file)
        return LastError();
    return DescribeHandle(Handle(file), status);
}

std::error_code FileStatusOf(const TFileHandle& file, TFileStatus& status) {
    return DescribeHandle(Handle(file), status);
}

bool FileOrLinkExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::error_code FileReadAt(const TFileHandle& file, void* buffer, std::size_t count,
                           std::uint64_t offset, std::size_t& done) {
    done = 0;
    // A read at an offset moves a synchronous handle's position; it is put back, so that the
    // position stays where FileRead left it.
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(Handle(file), zero, &position, FILE_CURRENT))
        return LastError();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const BOOL read = ReadFile(Handle(file), buffer, Clamp(count), &got, &at);
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    SetFilePointerEx(Handle(file), position, nullptr, FILE_BEGIN);
    if (!read && error != ERROR_HANDLE_EOF)
        return ErrorCodeOf(error);
    done = got;
    return {};
}

std::error_code FileRead(const TFileHandle& file, void* buffer, std::size_t count,
                         std::size_t& done) {
    done = 0;
    DWORD got = 0;
    if (!ReadFile(Handle(file), buffer, Clamp(count), &got, nullptr)) {
        // A pipe whose writer has gone has simply ended.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return {};
        return LastError();
    }
    done = got;
    return {};
}

std::error_code FileWriteAll(const TFileHandle& file, std::string_view bytes) {
    switch (WriteAll(file.Get(), bytes)) {
    case WriteResult::Written:
        return {};
    case WriteResult::Closed:
        return std::make_error_code(std::errc::broken_pipe);
    case WriteResult::Stopped:
    case WriteResult::Failed:
        break;
    }
    return LastError();
}

std::error_code FileFlush(const TFileHandle& file) {
    return FlushFileBuffers(Handle(file)) ? std::error_code() : LastError();
}

std::error_code FileTruncate(const TFileHandle& file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end)
               ? std::error_code()
               : LastError();
}

std::error_code FileSetPrivateMode(const TFileHandle& file) {
    PrivateSecurity security(false);
    SECURITY_ATTRIBUTES* attributes = security.Attributes();
    if (!attributes)
        return ErrorCodeOf(ERROR_INVALID_SECURITY_DESCR);
    // The handle may have been opened for reading only; a second one may change permissions.
    const TFileHandle owner(
        NativeOf(ReOpenFile(Handle(file), WRITE_DAC | READ_CONTROL, ShareAll, 0)));
    if (!owner)
        return LastError();
    return SetKernelObjectSecurity(Handle(owner), DACL_SECURITY_INFORMATION,
                                   attributes->lpSecurityDescriptor)
               ? std::error_code()
               : LastError();
}

void FolderFlush(const std::string&) {
    // Windows cannot flush a folder through a handle of its own; NTFS keeps its names in its
    // journal, which is what the POSIX routine asks of the disk.
}

std::error_code RenameFileNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING a taken name is refused, and without
    // MOVEFILE_COPY_ALLOWED another volume fails with ERROR_NOT_SAME_DEVICE.
    return MoveFileExA(from.c_str(), to.c_str(), 0) ? std::error_code() : LastError();
}

std::error_code RemoveFile(const std::string& path) {
    return DeleteFileA(path.c_str()) ? std::error_code() : LastError();
}

bool CreatePrivateDir(const std::string& dir) {
    PrivateSecurity security(true);
    return CreateDirectoryA(dir.c_str(), security.Attributes()) != FALSE;
}

std::string ResolvedPath(const std::string& path) {
    const TFileHandle file(
        NativeOf(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!file)
        return {};
    char buffer[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(Handle(file), buffer, sizeof buffer,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof buffer)
        return {};
    std::string resolved(buffer, length);
    // The system answers in its long-path form: "\\?\C:\..." or "\\?\UNC\server\...".
    if (resolved.rfind("\\\\?\\UNC\\", 0) == 0)
        return "\\\\" + resolved.substr(8);
    if (resolved.rfind("\\\\?\\", 0) == 0)
        return resolved.substr(4);
    return resolved;
}
