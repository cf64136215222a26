#include "quarantine.h"

#include "sysutils.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

using nolvar::posix::UniqueFd;

namespace {

constexpr int maxNameAttempts = 10000;
constexpr mode_t quarantinedMode = 0600;

[[noreturn]] void Fail(const std::string& what, int error) {
    throw Exception(what + ": " + std::strerror(error));
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The attempt-th name to try in folder: the file's own name first, then "name-N.ext".
std::string CandidatePath(const std::string& folder, const std::filesystem::path& name,
                          int attempt) {
    std::string candidate = name.string();
    if (attempt > 0)
        candidate =
            name.stem().string() + "-" + std::to_string(attempt) + name.extension().string();
    return IncludeTrailingBackslash(folder) + candidate;
}

/// Opens the file to quarantine, refusing anything but a regular file reached without a link.
UniqueFd OpenSource(const std::string& path, struct stat& info) {
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Exception("The file " + Quoted(path) + " is gone");
        Fail("Cannot examine " + Quoted(path), errno);
    }
    if (!S_ISREG(info.st_mode))
        throw Exception(Quoted(path) + " is no longer a regular file");
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        Fail("Cannot open " + Quoted(path), errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        Fail("Cannot examine " + Quoted(path), errno);
    if (!S_ISREG(opened.st_mode) || !SameFile(info, opened))
        throw Exception(Quoted(path) + " changed while it was being quarantined");
    return fd;
}

void SyncFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(dir.get());
}

/// Copies from the start of from to to; false with errno set on failure, ECANCELED when the
/// user cancelled.
bool CopyAll(int from, int to, QuarantineProgress* progress) {
    char chunk[65536];
    std::uint64_t offset = 0;
    for (;;) {
        if (progress && progress->cancelled.load()) {
            errno = ECANCELED;
            return false;
        }
        const ssize_t n = ::pread(from, chunk, sizeof chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        offset += static_cast<std::uint64_t>(n);
        if (progress)
            progress->copied.store(offset);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, chunk + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
}

/// Copies sourceFd into a new file of this user's in folder, readable by the user alone and
/// flushed to disk. Returns its path; on failure nothing is left of it.
std::string PrivateCopy(const std::string& path, const std::string& folder,
                        const std::filesystem::path& name, int sourceFd,
                        QuarantineProgress* progress) {
    struct stat info {};
    if (progress && ::fstat(sourceFd, &info) == 0)
        progress->total.store(static_cast<std::uint64_t>(info.st_size));
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        const std::string target = CandidatePath(folder, name, attempt);
        UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            quarantinedMode));
        if (!out && errno == EEXIST)
            continue;
        if (!out)
            Fail("Cannot create " + Quoted(target), errno);

        const bool copied = CopyAll(sourceFd, out.get(), progress) &&
                            ::fchmod(out.get(), quarantinedMode) == 0 && ::fsync(out.get()) == 0;
        const int copyError = errno;
        if (out.close() != 0 || !copied) {
            const int error = copied ? errno : copyError;
            ::unlink(target.c_str());
            if (error == ECANCELED)
                throw Exception("Quarantine of " + Quoted(path) +
                                " cancelled; the file was left where it was");
            Fail("Cannot copy " + Quoted(path) + " to " + Quoted(target), error);
        }
        SyncFolder(folder);
        return target;
    }
    throw Exception("No free name for " + Quoted(name.string()) + " in " + Quoted(folder));
}

/// The file was renamed into the quarantine as target, but its mode could not be taken away
/// (it belongs to someone else): a private copy of the user's replaces it. Should the copy fail,
/// the file goes back where it was, so no executable file is ever left in the quarantine.
std::string ReplaceWithPrivateCopy(const std::string& path, const std::string& target,
                                   const std::string& folder, const std::filesystem::path& name,
                                   int sourceFd) {
    const int modeError = errno;
    try {
        const std::string copy = PrivateCopy(path, folder, name, sourceFd, nullptr);
        if (::unlink(target.c_str()) == 0) {
            // The copy takes the name the file had in the quarantine, unless it was taken again.
            const bool renamed = ::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, target.c_str(),
                                             RENAME_NOREPLACE) == 0;
            SyncFolder(folder);
            return renamed ? target : copy;
        }
        const int error = errno;
        ::unlink(copy.c_str());
        errno = error;
    } catch (const Exception&) {
    }
    const int error = errno;
    if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        Fail(Quoted(path) + " was moved to " + Quoted(target) +
                 ", but it could not be made non-executable (" + std::strerror(modeError) +
                 ") nor moved back",
             error);
    throw Exception("Cannot quarantine " + Quoted(path) + ": it cannot be made non-executable (" +
                    std::strerror(modeError) +
                    ") and cannot be copied; the file was left where it was");
}

/// Renames within one filesystem. Returns the new path, or "" when a copy is needed.
std::string RenameInto(const std::string& path, const std::string& folder,
                       const std::filesystem::path& name, int sourceFd, const struct stat& source) {
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        const std::string target = CandidatePath(folder, name, attempt);
        // Renaming moves a link itself, never what it points to, and NOREPLACE keeps whatever
        // stands in the quarantine already.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            struct stat moved {};
            if (::lstat(target.c_str(), &moved) != 0 || !SameFile(moved, source))
                throw Exception(Quoted(path) +
                                " changed while it was being quarantined; what was "
                                "moved is in " +
                                Quoted(target));
            if (::fchmod(sourceFd, quarantinedMode) != 0)
                return ReplaceWithPrivateCopy(path, target, folder, name, sourceFd);
            SyncFolder(folder);
            return target;
        }
        if (errno == EEXIST)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS)
            return {};
        Fail("Cannot move " + Quoted(path) + " into " + Quoted(folder), errno);
    }
    throw Exception("No free name for " + Quoted(name.string()) + " in " + Quoted(folder));
}

/// Copies into a new file, flushes it to disk and only then removes the original, so an
/// interruption leaves at least one complete file.
std::string CopyInto(const std::string& path, const std::string& folder,
                     const std::filesystem::path& name, int sourceFd, const struct stat& source,
                     QuarantineProgress* progress) {
    const std::string target = PrivateCopy(path, folder, name, sourceFd, progress);

    // Remove only the file that was copied, not something put in its place meanwhile.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || !SameFile(now, source))
        throw Exception(Quoted(path) + " changed while it was being quarantined; a copy is in " +
                        Quoted(target));
    if (::unlink(path.c_str()) != 0) {
        // A copy per attempt would pile up while the original stays: take it back.
        const int error = errno;
        ::unlink(target.c_str());
        SyncFolder(folder);
        Fail("Cannot quarantine " + Quoted(path) +
                 ": it cannot be removed from its folder, so it was left where it was",
             error);
    }
    return target;
}

} // namespace

std::string QuarantineFile(const std::string& path, const std::string& folder, QuarantineMove how,
                           QuarantineProgress* progress) {
    struct stat source {};
    const UniqueFd fd = OpenSource(path, source);
    const std::filesystem::path name = std::filesystem::path(path).filename();
    if (how == QuarantineMove::RenameWhenPossible) {
        if (std::string moved = RenameInto(path, folder, name, fd.get(), source); !moved.empty())
            return moved;
    }
    return CopyInto(path, folder, name, fd.get(), source, progress);
}
