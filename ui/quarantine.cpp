#include "ui/quarantine.h"

#include "rtl/file_routines.h"
#include "rtl/sysutils.h"

#include <filesystem>

namespace {

constexpr int maxNameAttempts = 10000;

[[noreturn]] void Fail(const std::string& what, const std::error_code& error) {
    throw Exception(what + ": " + error.message());
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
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
TFileHandle OpenSource(const std::string& path, TFileStatus& info) {
    if (const std::error_code error = FileStatusOf(path, info)) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            throw Exception("The file " + Quoted(path) + " is gone");
        Fail("Cannot examine " + Quoted(path), error);
    }
    if (!info.Regular)
        throw Exception(Quoted(path) + " is no longer a regular file");
    std::error_code error;
    TFileHandle file = FileOpen(path, TFileOpen::ReadNoLink, error);
    if (!file)
        Fail("Cannot open " + Quoted(path), error);
    TFileStatus opened;
    if ((error = FileStatusOf(file, opened)))
        Fail("Cannot examine " + Quoted(path), error);
    if (!opened.Regular || !info.SameFileAs(opened))
        throw Exception(Quoted(path) + " changed while it was being quarantined");
    return file;
}

/// Copies from the start of from to to; operation_canceled when the user cancelled.
std::error_code CopyAll(const TFileHandle& from, const TFileHandle& to,
                        QuarantineProgress* progress) {
    char chunk[65536];
    std::uint64_t offset = 0;
    for (;;) {
        if (progress && progress->cancelled.load())
            return std::make_error_code(std::errc::operation_canceled);
        std::size_t n = 0;
        if (const std::error_code error = FileReadAt(from, chunk, sizeof chunk, offset, n))
            return error;
        if (n == 0)
            return {};
        offset += n;
        if (progress)
            progress->copied.store(offset);
        if (const std::error_code error = FileWriteAll(to, std::string_view(chunk, n)))
            return error;
    }
}

/// Copies sourceFd into a new file of this user's in folder, readable by the user alone and
/// flushed to disk. Returns its path; on failure nothing is left of it.
std::string PrivateCopy(const std::string& path, const std::string& folder,
                        const std::filesystem::path& name, const TFileHandle& source,
                        QuarantineProgress* progress) {
    TFileStatus info;
    if (progress && !FileStatusOf(source, info))
        progress->total.store(info.Size);
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        std::string target = CandidatePath(folder, name, attempt);
        std::error_code error;
        TFileHandle out = FileOpen(target, TFileOpen::CreatePrivate, error);
        if (!out && error == std::errc::file_exists)
            continue;
        if (!out)
            Fail("Cannot create " + Quoted(target), error);

        // The mode is set again: the creation mode passes through the user's umask.
        error = CopyAll(source, out, progress);
        if (!error)
            error = FileSetPrivateMode(out);
        if (!error)
            error = FileFlush(out);
        const std::error_code closeError = out.Close();
        if (!error)
            error = closeError;
        if (error) {
            (void)RemoveFile(target);
            if (error == std::errc::operation_canceled)
                throw Exception("Quarantine of " + Quoted(path) +
                                " cancelled; the file was left where it was");
            Fail("Cannot copy " + Quoted(path) + " to " + Quoted(target), error);
        }
        FolderFlush(folder);
        return target;
    }
    throw Exception("No free name for " + Quoted(name.string()) + " in " + Quoted(folder));
}

/// The file was renamed into the quarantine as target, but its mode could not be taken away
/// (it belongs to someone else): a private copy of the user's replaces it. Should the copy fail,
/// the file goes back where it was, so no executable file is ever left in the quarantine.
std::string ReplaceWithPrivateCopy(const std::string& path, const std::string& target,
                                   const std::string& folder, const std::filesystem::path& name,
                                   const TFileHandle& source, const std::error_code& modeError) {
    try {
        const std::string copy = PrivateCopy(path, folder, name, source, nullptr);
        if (!RemoveFile(target)) {
            // The copy takes the name the file had in the quarantine, unless it was taken again.
            const bool renamed = !RenameFileNoReplace(copy, target);
            FolderFlush(folder);
            return renamed ? target : copy;
        }
        (void)RemoveFile(copy);
    } catch (const Exception&) {
    }
    if (const std::error_code error = RenameFileNoReplace(target, path))
        Fail(Quoted(path) + " was moved to " + Quoted(target) +
                 ", but it could not be made non-executable (" + modeError.message() +
                 ") nor moved back",
             error);
    throw Exception("Cannot quarantine " + Quoted(path) + ": it cannot be made non-executable (" +
                    modeError.message() + ") and cannot be copied; the file was left where it was");
}

/// Renames within one filesystem. Returns the new path, or "" when a copy is needed.
std::string RenameInto(const std::string& path, const std::string& folder,
                       const std::filesystem::path& name, const TFileHandle& sourceFile,
                       const TFileStatus& source) {
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        std::string target = CandidatePath(folder, name, attempt);
        // Renaming moves a link itself, never what it points to, and refusing to replace keeps
        // whatever stands in the quarantine already.
        const std::error_code error = RenameFileNoReplace(path, target);
        if (!error) {
            TFileStatus moved;
            if (FileStatusOf(target, moved) || !moved.SameFileAs(source))
                throw Exception(Quoted(path) +
                                " changed while it was being quarantined; what was "
                                "moved is in " +
                                Quoted(target));
            if (const std::error_code modeError = FileSetPrivateMode(sourceFile))
                return ReplaceWithPrivateCopy(path, target, folder, name, sourceFile, modeError);
            FolderFlush(folder);
            return target;
        }
        if (error == std::errc::file_exists)
            continue;
        if (error == std::errc::cross_device_link || error == std::errc::invalid_argument ||
            error == std::errc::function_not_supported)
            return {};
        Fail("Cannot move " + Quoted(path) + " into " + Quoted(folder), error);
    }
    throw Exception("No free name for " + Quoted(name.string()) + " in " + Quoted(folder));
}

/// Copies into a new file, flushes it to disk and only then removes the original, so an
/// interruption leaves at least one complete file.
std::string CopyInto(const std::string& path, const std::string& folder,
                     const std::filesystem::path& name, const TFileHandle& sourceFile,
                     const TFileStatus& source, QuarantineProgress* progress) {
    std::string target = PrivateCopy(path, folder, name, sourceFile, progress);

    // Remove only the file that was copied, not something put in its place meanwhile.
    TFileStatus now;
    if (FileStatusOf(path, now) || !now.SameFileAs(source))
        throw Exception(Quoted(path) + " changed while it was being quarantined; a copy is in " +
                        Quoted(target));
    if (const std::error_code error = RemoveFile(path)) {
        // A copy per attempt would pile up while the original stays: take it back.
        (void)RemoveFile(target);
        FolderFlush(folder);
        Fail("Cannot quarantine " + Quoted(path) +
                 ": it cannot be removed from its folder, so it was left where it was",
             error);
    }
    return target;
}

} // namespace

std::string QuarantineFile(const std::string& path, const std::string& folder, QuarantineMove how,
                           QuarantineProgress* progress) {
    TFileStatus source;
    const TFileHandle file = OpenSource(path, source);
    const std::filesystem::path name = std::filesystem::path(path).filename();
    if (how == QuarantineMove::RenameWhenPossible) {
        if (std::string moved = RenameInto(path, folder, name, file, source); !moved.empty())
            return moved;
    }
    return CopyInto(path, folder, name, file, source, progress);
}
