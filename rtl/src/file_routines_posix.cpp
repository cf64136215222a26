// The file routines on POSIX descriptors.

#include "rtl/file_routines.h"
#include "rtl/src/file_status_posix.h"
#include "rtl/write_all.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using rtl_posix::Describe;
using rtl_posix::OpenFlags;
using rtl_posix::privateFileMode;
// The owner's execute bit is what lets the program reach names inside the folder; 0600 would not.
// The umask can only take bits away from this.
constexpr mode_t privateDirMode = 0700;

// Reads errno, so it must run before any other call that could overwrite it.
std::error_code LastError() {
    return {errno, std::system_category()};
}

int Fd(const TFileHandle& file) {
    return static_cast<int>(file.Get());
}

} // namespace

TFileHandle::~TFileHandle() {
    // Never retried: on Linux the descriptor is gone even after EINTR.
    if (native_ != None)
        ::close(static_cast<int>(native_));
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : native_(other.native_) {
    other.native_ = None;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        // old takes over the previous descriptor and closes it when the block ends. Without the
        // self check, that would close the very descriptor being kept.
        TFileHandle old(native_);
        native_ = other.native_;
        other.native_ = None;
    }
    return *this;
}

// Reports the close error that the destructor drops. The member is cleared first, so the
// destructor cannot close the number again after the system has given it to another file. A second
// call does nothing and succeeds.
std::error_code TFileHandle::Close() {
    if (native_ == None)
        return {};
    const int fd = static_cast<int>(native_);
    native_ = None;
    return ::close(fd) == 0 ? std::error_code() : LastError();
}

// An empty answer means accepted. Links are tested first because a link is neither regular nor a
// folder and would otherwise get the vaguer reason. Only write bits count: mode 0644 passes, while
// 0664 leaves 0020 after the mask and is refused.
std::string WhyNotOurs(const TFileStatus& status, bool folder) {
    if (status.SymbolicLink)
        return "is a symbolic link";
    if (folder ? !status.Directory : !status.Regular)
        return folder ? "is not a folder" : "is not a regular file";
    if (status.Owner != static_cast<std::uint32_t>(::geteuid()))
        return "belongs to user " + std::to_string(status.Owner) + ", not to user " +
               std::to_string(::geteuid());
    if ((status.Mode & (S_IWGRP | S_IWOTH)) != 0)
        return "may be written by its group or by others";
    return {};
}

TFileHandle FileOpen(const std::string& path, TFileOpen how, std::error_code& error) {
    // The mode matters only for the flags that include O_CREAT, and then only when the file is
    // really created; an existing file keeps its own.
    const int fd = ::open(path.c_str(), OpenFlags(how), privateFileMode);
    error = fd < 0 ? LastError() : std::error_code();
    return TFileHandle(fd);
}

std::error_code FileStatusOf(const std::string& path, TFileStatus& status) {
    struct stat info {};
    // lstat describes a link itself, not its target; otherwise SymbolicLink could never be set.
    if (::lstat(path.c_str(), &info) != 0)
        return LastError();
    Describe(info, status);
    return {};
}

std::error_code FileStatusOf(const TFileHandle& file, TFileStatus& status) {
    struct stat info {};
    if (::fstat(Fd(file), &info) != 0)
        return LastError();
    Describe(info, status);
    return {};
}

// A dangling link counts as existing. Any lstat failure, not just a missing name, gives false.
bool FileOrLinkExists(const std::string& path) {
    TFileStatus ignored;
    return !FileStatusOf(path, ignored);
}

namespace {

// One read, retried when a signal interrupts it before anything was read.
template <class Read> std::error_code ReadRetrying(std::size_t& done, Read read) {
    done = 0;
    for (;;) {
        const ssize_t n = read();
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        // Zero means end of file. A count below the one asked for is also a success, so a caller
        // that needs every byte must call again.
        done = static_cast<std::size_t>(n);
        return {};
    }
}

} // namespace

std::error_code FileReadAt(const TFileHandle& file, void* buffer, std::size_t count,
                           std::uint64_t offset, std::size_t& done) {
    // pread leaves the file position alone, so these reads do not disturb a sequence of FileRead
    // calls.
    return ReadRetrying(
        done, [&] { return ::pread(Fd(file), buffer, count, static_cast<off_t>(offset)); });
}

std::error_code FileRead(const TFileHandle& file, void* buffer, std::size_t count,
                         std::size_t& done) {
    return ReadRetrying(done, [&] { return ::read(Fd(file), buffer, count); });
}

std::error_code FileWriteAll(const TFileHandle& file, std::string_view bytes) {
    switch (WriteAll(file.Get(), bytes)) {
    case WriteResult::Written:
        return {};
    case WriteResult::Closed:
        return std::make_error_code(std::errc::broken_pipe);
    // Cannot come back here, since no stop handle is passed.
    case WriteResult::Stopped:
    case WriteResult::Failed:
        break;
    }
    return LastError();
}

std::error_code FileFlush(const TFileHandle& file) {
    return ::fsync(Fd(file)) == 0 ? std::error_code() : LastError();
}

std::error_code FileTruncate(const TFileHandle& file, std::uint64_t size) {
    return ::ftruncate(Fd(file), static_cast<off_t>(size)) == 0 ? std::error_code() : LastError();
}

std::error_code FileSetPrivateMode(const TFileHandle& file) {
    // Unlike the mode given to open, fchmod is not narrowed by the umask and also changes a file
    // that already existed.
    return ::fchmod(Fd(file), privateFileMode) == 0 ? std::error_code() : LastError();
}

// A created or renamed entry is sure to survive a crash only once its folder is synced too. This
// is best effort: failures are not reported.
void FolderFlush(const std::string& folder) {
    const TFileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(Fd(dir));
}

std::error_code RenameFileNoReplace(const std::string& from, const std::string& to) {
    // The kernel checks for a taken name and renames in one step, so no other process can create
    // the target in between; a taken name fails with EEXIST.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
               ? std::error_code()
               : LastError();
}

std::error_code RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? std::error_code() : LastError();
}

bool CreatePrivateDir(const std::string& dir) {
    // False also when the name already exists; parents are not created.
    return ::mkdir(dir.c_str(), privateDirMode) == 0;
}

std::string ResolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    // It returns null when any part of the path is missing, which becomes an empty string.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}
