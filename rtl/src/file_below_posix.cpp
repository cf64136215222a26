// Each folder below the watched one is held as an O_PATH descriptor (the right to pass through
// it is all a lookup needs) and the next name is opened in it with O_NOFOLLOW, so the walk has no
// length limit and never leaves the tree through a link.

#include "rtl/file_below.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::error_code LastError() {
    return {errno, std::system_category()};
}

int Fd(const TFileHandle& file) {
    return static_cast<int>(file.Get());
}

/// Reading a file to test it is no use of it: its access time stays where the system lets it.
int OpenKeepingAccessTime(int at, const char* name) {
    const int fd = ::openat(at, name, kReadFlags | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::openat(at, name, kReadFlags);
}

} // namespace

TFileHandle FileOpenBelow(const std::string& folder, const std::string& relative,
                          std::error_code& error) {
    TFileHandle at(::open(folder.empty() ? "." : folder.c_str(), kFolderFlags));
    std::string_view rest(relative);
    std::string name;
    while (at) {
        const std::size_t slash = rest.find('/');
        name.assign(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
        if (name.empty() || name == ".")
            continue;
        at = TFileHandle(::openat(Fd(at), name.c_str(), kFolderFlags | O_NOFOLLOW));
    }
    if (!at) {
        error = LastError();
        return {};
    }
    // Looked at first: a FIFO, socket, device or link is refused without being opened.
    struct stat info {};
    if (::fstatat(Fd(at), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error = LastError();
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        error =
            std::make_error_code(S_ISLNK(info.st_mode) ? std::errc::too_many_symbolic_link_levels
                                                       : std::errc::permission_denied);
        return {};
    }
    TFileHandle file(OpenKeepingAccessTime(Fd(at), name.c_str()));
    // Checked again on what was opened: the name may have been swapped meanwhile.
    if (!file || ::fstat(Fd(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = file ? std::make_error_code(std::errc::permission_denied) : LastError();
        return {};
    }
    error = {};
    return file;
}
