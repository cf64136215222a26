// The no-follow walk on descriptors: openat2 refuses every link of the path in one call; where
// the kernel lacks it, or the path is longer than it takes, each folder is opened in the one
// before it with O_NOFOLLOW. Folders are held as O_PATH descriptors, which need only the right
// to pass through them, as a path lookup does.

#include "rtl/no_follow.h"
#include "rtl/src/file_status_posix.h"

#include <cerrno>
#include <string_view>

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code LastError() {
    return {errno, std::system_category()};
}

std::error_code LinkOnTheWay() {
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

int Fd(const THeldFolder& folder) {
    return static_cast<int>(folder.Handle.Get());
}

/// The folder path leads to in one call, no link allowed anywhere; -1 with errno when the
/// kernel cannot do it (ENOSYS, a path over its limit, a filter refusing the call).
int OpenWhole(int at, const std::string& path) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(folderFlags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how));
}

/// Opens one name in the folder at; a link there fails with ELOOP whichever error the
/// open itself gave.
int OpenStep(int at, const std::string& name) {
    const int fd = ::openat(at, name.c_str(), folderFlags);
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
        const int openError = errno;
        struct stat info {};
        errno =
            ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)
                ? ELOOP
                : openError;
    }
    return fd;
}

/// The folder path leads to, walked from the root (or the current folder) a name at a time.
TFileHandle OpenByStep(const std::string& path) {
    TFileHandle at(::open(path[0] == '/' ? "/" : ".", folderFlags));
    if (!at)
        return at;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (name.empty() || name == ".")
            continue;
        TFileHandle next(OpenStep(static_cast<int>(at.Get()), name));
        if (!next)
            return next;
        at = std::move(next);
    }
    return at;
}

THeldFolder OpenFolder(const std::string& path, std::error_code& error) {
    const std::string where = path.empty() ? std::string(".") : path;
    TFileHandle folder(OpenWhole(AT_FDCWD, where));
    if (!folder && errno != ELOOP && errno != ENOENT && errno != ENOTDIR && errno != EACCES)
        folder = OpenByStep(where);
    if (!folder) {
        error = errno == ELOOP ? LinkOnTheWay() : LastError();
        return {};
    }
    error = {};
    return {std::move(folder), path};
}

} // namespace

THeldFolder OpenParentNoFollow(const std::string& path, std::string& name, std::error_code& error) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash + 1);
    if (name.empty() || name == "." || name == "..") {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    return OpenFolder(folder, error);
}

THeldFolder OpenFolderNoFollow(const std::string& path, std::error_code& error) {
    return OpenFolder(path, error);
}

TFileHandle FileOpenAt(const THeldFolder& folder, const std::string& name, TFileOpen how,
                       std::error_code& error) {
    const int fd = ::openat(Fd(folder), name.c_str(), rtl_posix::OpenFlags(how) | O_NOFOLLOW,
                            rtl_posix::privateFileMode);
    error = fd < 0 ? (errno == ELOOP ? LinkOnTheWay() : LastError()) : std::error_code();
    return TFileHandle(fd);
}

TFileHandle FileOpenNoFollow(const std::string& path, TFileOpen how, std::error_code& error) {
    std::string name;
    const THeldFolder folder = OpenParentNoFollow(path, name, error);
    if (!folder)
        return {};
    return FileOpenAt(folder, name, how, error);
}

std::error_code FileStatusAt(const THeldFolder& folder, const std::string& name,
                             TFileStatus& status) {
    struct stat info {};
    if (::fstatat(Fd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError();
    rtl_posix::Describe(info, status);
    return {};
}

std::error_code RenameAtNoReplace(const THeldFolder& from, const std::string& fromName,
                                  const THeldFolder& to, const std::string& toName) {
    return ::renameat2(Fd(from), fromName.c_str(), Fd(to), toName.c_str(), RENAME_NOREPLACE) == 0
               ? std::error_code()
               : LastError();
}

std::error_code RemoveFileAt(const THeldFolder& folder, const std::string& name) {
    return ::unlinkat(Fd(folder), name.c_str(), 0) == 0 ? std::error_code() : LastError();
}

void FolderFlush(const THeldFolder& folder) {
    // An O_PATH descriptor cannot be flushed: the folder is opened again through it.
    const TFileHandle dir(::openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(static_cast<int>(dir.Get()));
}
