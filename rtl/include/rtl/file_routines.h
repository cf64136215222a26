// File routines of the run-time library for the units: open, read, write, flush, rename and
// remove, with failures returned as the system's error code rather than raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

/// An open file of the run-time's; closed when it goes out of scope.
class TFileHandle {
  public:
    /// The system's own handle: a descriptor on POSIX, a HANDLE's value on Windows.
    using Native = std::intptr_t;
    static constexpr Native None = -1;

    TFileHandle() = default;
    explicit TFileHandle(Native native) : native_(native) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept;
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    Native Get() const { return native_; }
    explicit operator bool() const { return native_ != None; }
    /// Closes now and reports what closing said: a write error may surface only here.
    std::error_code Close();

  private:
    Native native_ = None;
};

/// How FileOpen opens a file. None of them waits on a pipe nor passes the file to a child.
enum class TFileOpen {
    Read,          ///< reading; a symbolic link is followed
    ReadNoLink,    ///< reading; a symbolic link in the last place is refused
    AppendPrivate, ///< appending, never through a link; a new file is the owner's alone
    CreatePrivate, ///< a new file only (refused when the name is taken), the owner's alone
};

/// The file a path or handle leads to.
struct TFileStatus {
    std::uint64_t Device = 0;
    std::uint64_t Node = 0;
    bool Regular = false;
    bool Directory = false;
    bool SymbolicLink = false; ///< a link (a reparse point on Windows) described as itself
    std::uint64_t Size = 0;
    std::uint64_t Links = 1; ///< how many names the file has (hard links)
    std::uint32_t Owner = 0; ///< the owner's user id; 0 on Windows
    std::uint32_t Mode = 0;  ///< the permission bits (07777); 0 on Windows

    /// Whether both name one and the same file, whatever its names.
    bool SameFileAs(const TFileStatus& other) const {
        return Device == other.Device && Node == other.Node;
    }
};

/// "" when status describes a folder (or a regular file) of this user's that no one else may
/// write to; else what is wrong with it, as words that follow its name ("is a symbolic link").
/// Windows has no owner and mode bits here and checks the kind only.
std::string WhyNotOurs(const TFileStatus& status, bool folder);

/// Opens path as how asks; an empty handle and error on failure.
TFileHandle FileOpen(const std::string& path, TFileOpen how, std::error_code& error);
/// What stands at path itself: a symbolic link is described, not followed.
std::error_code FileStatusOf(const std::string& path, TFileStatus& status);
/// What an open file is.
std::error_code FileStatusOf(const TFileHandle& file, TFileStatus& status);
/// Whether anything, even a broken link, stands at path.
bool FileOrLinkExists(const std::string& path);

/// Reads up to count bytes at offset without moving the file position; done is 0 at the end.
std::error_code FileReadAt(const TFileHandle& file, void* buffer, std::size_t count,
                           std::uint64_t offset, std::size_t& done);
/// Reads up to count bytes from the file position; done is 0 at the end.
std::error_code FileRead(const TFileHandle& file, void* buffer, std::size_t count,
                         std::size_t& done);
/// Writes all of bytes, resuming after partial writes and interruptions.
std::error_code FileWriteAll(const TFileHandle& file, std::string_view bytes);
/// Waits until what was written is on the disk.
std::error_code FileFlush(const TFileHandle& file);
/// Cuts the file to size bytes.
std::error_code FileTruncate(const TFileHandle& file, std::uint64_t size);
/// Makes the file readable and writable by its owner alone, and executable by nobody.
std::error_code FileSetPrivateMode(const TFileHandle& file);

/// Puts the folder's entries (a new, renamed or removed name) on the disk; best effort.
void FolderFlush(const std::string& folder);
/// Renames from to to, refusing (file_exists) when something stands at to. A symbolic link
/// is moved itself. Across filesystems, or where the system cannot refuse, it fails with
/// cross_device_link, invalid_argument or function_not_supported.
std::error_code RenameFileNoReplace(const std::string& from, const std::string& to);
/// Removes the name path (a link itself, not what it leads to).
std::error_code RemoveFile(const std::string& path);

/// Creates one folder level readable by the user alone; false when it failed or existed.
bool CreatePrivateDir(const std::string& dir);
/// Creates dir and every missing folder above it with the usual mode; true when dir exists
/// afterwards. Never raises.
bool ForceDirectories(const std::string& dir);
/// The path with every link and "." or ".." resolved, or "" when it does not exist.
std::string ResolvedPath(const std::string& path);
