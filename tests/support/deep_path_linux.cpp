#include "tests/support/deep_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace testing_support {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void Raise(const std::string& what) {
    throw std::system_error(errno, std::system_category(), what);
}

/// The last folder of folders[0..count) below base, open; -1 when a step fails.
int OpenChain(const std::filesystem::path& base, const std::vector<std::string>& folders,
              std::size_t count) {
    int at = ::open(base.c_str(), kFolderFlags);
    for (std::size_t i = 0; at >= 0 && i < count; ++i) {
        const int next = ::openat(at, folders[i].c_str(), kFolderFlags);
        ::close(at);
        at = next;
    }
    return at;
}

} // namespace

DeepPath::DeepPath(const std::filesystem::path& base, std::vector<std::string> folders,
                   const std::string& file, std::string_view bytes)
    : base_(base), folders_(std::move(folders)), file_(file) {
    int at = ::open(base_.c_str(), kFolderFlags);
    if (at < 0)
        Raise(base_.string());
    for (const std::string& name : folders_) {
        if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST)
            Raise("mkdirat " + name);
        const int next = ::openat(at, name.c_str(), kFolderFlags);
        ::close(at);
        if (next < 0)
            Raise("openat " + name);
        at = next;
    }
    const int fd = ::openat(at, file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(at);
    if (fd < 0)
        Raise("create " + file_);
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written)
        Raise("write " + file_);
}

DeepPath::~DeepPath() {
    for (std::size_t depth = folders_.size() + 1; depth-- > 0;) {
        const int at = OpenChain(base_, folders_, depth);
        if (at < 0)
            continue;
        // What a test left beside the file in the deepest folder goes too.
        if (depth == folders_.size())
            ::unlinkat(at, file_.c_str(), 0);
        else
            ::unlinkat(at, folders_[depth].c_str(), AT_REMOVEDIR);
        ::close(at);
    }
}

std::string DeepPath::Relative() const {
    std::string relative;
    for (const std::string& name : folders_)
        relative += name + "/";
    return relative + file_;
}

std::vector<std::string> FoldersForLength(std::size_t length, std::size_t width,
                                          const std::string& file) {
    // Each folder takes its name and a '/'; the first takes what the full-width ones leave,
    // and borrows a byte from the second when that would leave it empty.
    const std::size_t rest = length - file.size();
    const std::size_t count = (rest + width) / (width + 1);
    std::vector<std::string> folders(count, std::string(width, 'd'));
    const std::size_t first = rest - (count - 1) * (width + 1) - 1;
    folders[0] = std::string(std::max<std::size_t>(first, 1), 'e');
    if (first == 0)
        folders[1].pop_back();
    return folders;
}

} // namespace testing_support
