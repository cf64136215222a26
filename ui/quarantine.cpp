#include "ui/quarantine.h"

#include "rtl/no_follow.h"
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

/// The file to quarantine as it was reached: its folder held open, its name there, the file
/// itself open and what it is. Every step after this acts on these, never on the path again.
struct Source {
    std::string path;
    THeldFolder folder;
    std::string name;
    TFileHandle file;
    TFileStatus status;
};

/// The quarantine folder, held open the same way.
struct Destination {
    std::string path;
    THeldFolder folder;
};

/// The attempt-th name to try: the file's own name first, then "name-N.ext".
std::string CandidateName(const std::string& name, int attempt) {
    if (attempt == 0)
        return name;
    const std::filesystem::path file(name);
    return file.stem().string() + "-" + std::to_string(attempt) + file.extension().string();
}

std::string PathIn(const Destination& to, const std::string& name) {
    return IncludeTrailingBackslash(to.path) + name;
}

[[noreturn]] void RefuseLink(const std::string& path) {
    throw Exception("Refused to quarantine " + Quoted(path) +
                    ": a symbolic link stands on the way to it, so the name may lead to another "
                    "file than the one listed; nothing was moved");
}

/// Reaches path from the root down without following any link and opens the file there,
/// refusing anything but a regular file and, with tested, anything but that very file.
Source OpenSource(const std::string& path, const TFileStatus* tested) {
    Source source{path, {}, {}, {}, {}};
    std::error_code error;
    source.folder = OpenParentNoFollow(path, source.name, error);
    if (!source.folder) {
        if (error == std::errc::too_many_symbolic_link_levels)
            RefuseLink(path);
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            throw Exception("The file " + Quoted(path) + " is gone");
        Fail("Cannot reach " + Quoted(path), error);
    }
    TFileStatus named;
    if ((error = FileStatusAt(source.folder, source.name, named))) {
        if (error == std::errc::no_such_file_or_directory)
            throw Exception("The file " + Quoted(path) + " is gone");
        Fail("Cannot examine " + Quoted(path), error);
    }
    if (named.SymbolicLink)
        RefuseLink(path);
    if (!named.Regular)
        throw Exception(Quoted(path) + " is no longer a regular file");
    source.file = FileOpenAt(source.folder, source.name, TFileOpen::ReadNoLink, error);
    if (!source.file) {
        if (error == std::errc::too_many_symbolic_link_levels)
            RefuseLink(path);
        Fail("Cannot open " + Quoted(path), error);
    }
    if ((error = FileStatusOf(source.file, source.status)))
        Fail("Cannot examine " + Quoted(path), error);
    if (!source.status.Regular || !named.SameFileAs(source.status))
        throw Exception(Quoted(path) + " changed while it was being quarantined");
    if (tested && !tested->SameFileAs(source.status))
        throw Exception("Refused to quarantine " + Quoted(path) +
                        ": another file has taken its name since it was tested; nothing was "
                        "moved");
    return source;
}

/// Opens the quarantine folder itself without following a link, and checks through the held
/// folder that it is the user's and no one else may write to it: what another user could swap
/// in after any earlier look is refused here. The folders above it are the user's own choice
/// (a home reached through a link is common) and are followed.
Destination OpenDestination(const std::string& folder) {
    const std::filesystem::path given(folder);
    const std::filesystem::path last =
        given.has_filename() ? given.filename() : given.parent_path().filename();
    const std::filesystem::path above =
        given.has_filename() ? given.parent_path() : given.parent_path().parent_path();
    const std::string resolvedAbove = ResolvedPath(above.string());
    std::error_code error;
    Destination to{folder, {}};
    if (resolvedAbove.empty())
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    else
        to.folder =
            OpenFolderNoFollow(IncludeTrailingBackslash(resolvedAbove) + last.string(), error);
    if (error == std::errc::too_many_symbolic_link_levels)
        throw Exception("Refused to quarantine into " + Quoted(folder) + ": it is a symbolic link");
    if (!to.folder)
        Fail("Cannot open the quarantine folder " + Quoted(folder), error);
    TFileStatus status;
    if ((error = FileStatusOf(to.folder.Handle, status)))
        Fail("Cannot examine the quarantine folder " + Quoted(folder), error);
    if (const std::string wrong = WhyNotOurs(status, true); !wrong.empty())
        throw Exception("Refused to quarantine into " + Quoted(folder) + ": it " + wrong);
    return to;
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

/// Copies the source into a new file of this user's in the quarantine, readable by the user
/// alone and flushed to disk. Returns its name there; on failure nothing is left of it.
std::string PrivateCopy(const Source& source, const Destination& to, QuarantineProgress* progress) {
    if (progress)
        progress->total.store(source.status.Size);
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        std::string target = CandidateName(source.name, attempt);
        std::error_code error;
        TFileHandle out = FileOpenAt(to.folder, target, TFileOpen::CreatePrivate, error);
        if (!out && error == std::errc::file_exists)
            continue;
        if (!out)
            Fail("Cannot create " + Quoted(PathIn(to, target)), error);

        // The mode is set again: the creation mode passes through the user's umask.
        error = CopyAll(source.file, out, progress);
        if (!error)
            error = FileSetPrivateMode(out);
        if (!error)
            error = FileFlush(out);
        const std::error_code closeError = out.Close();
        if (!error)
            error = closeError;
        if (error) {
            (void)RemoveFileAt(to.folder, target);
            if (error == std::errc::operation_canceled)
                throw Exception("Quarantine of " + Quoted(source.path) +
                                " cancelled; the file was left where it was");
            Fail("Cannot copy " + Quoted(source.path) + " to " + Quoted(PathIn(to, target)), error);
        }
        FolderFlush(to.folder);
        return target;
    }
    throw Exception("No free name for " + Quoted(source.name) + " in " + Quoted(to.path));
}

/// The file was renamed into the quarantine as target, but its mode could not be taken away
/// (it belongs to someone else): a private copy of the user's replaces it. Should the copy fail,
/// the file goes back where it was, so no executable file is ever left in the quarantine.
std::string ReplaceWithPrivateCopy(const Source& source, const Destination& to,
                                   const std::string& target, const std::error_code& modeError) {
    try {
        const std::string copy = PrivateCopy(source, to, nullptr);
        if (!RemoveFileAt(to.folder, target)) {
            // The copy takes the name the file had in the quarantine, unless it was taken again.
            const bool renamed = !RenameAtNoReplace(to.folder, copy, to.folder, target);
            FolderFlush(to.folder);
            return PathIn(to, renamed ? target : copy);
        }
        (void)RemoveFileAt(to.folder, copy);
    } catch (const Exception&) {
    }
    if (const std::error_code error =
            RenameAtNoReplace(to.folder, target, source.folder, source.name))
        Fail(Quoted(source.path) + " was moved to " + Quoted(PathIn(to, target)) +
                 ", but it could not be made non-executable (" + modeError.message() +
                 ") nor moved back",
             error);
    throw Exception("Cannot quarantine " + Quoted(source.path) +
                    ": it cannot be made non-executable (" + modeError.message() +
                    ") and cannot be copied; the file was left where it was");
}

/// Renames within one filesystem. Returns the new path, or "" when a copy is needed.
std::string RenameInto(const Source& source, const Destination& to) {
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        std::string target = CandidateName(source.name, attempt);
        // Refusing to replace keeps whatever stands in the quarantine already.
        const std::error_code error =
            RenameAtNoReplace(source.folder, source.name, to.folder, target);
        if (!error) {
            TFileStatus moved;
            if (FileStatusAt(to.folder, target, moved) || !moved.SameFileAs(source.status))
                throw Exception(Quoted(source.path) +
                                " changed while it was being quarantined; what was moved is in " +
                                Quoted(PathIn(to, target)));
            if (const std::error_code modeError = FileSetPrivateMode(source.file))
                return ReplaceWithPrivateCopy(source, to, target, modeError);
            FolderFlush(to.folder);
            return PathIn(to, target);
        }
        if (error == std::errc::file_exists)
            continue;
        if (error == std::errc::cross_device_link || error == std::errc::invalid_argument ||
            error == std::errc::function_not_supported)
            return {};
        Fail("Cannot move " + Quoted(source.path) + " into " + Quoted(to.path), error);
    }
    throw Exception("No free name for " + Quoted(source.name) + " in " + Quoted(to.path));
}

/// Copies into a new file, flushes it to disk and only then removes the original's name, so an
/// interruption leaves at least one complete file.
std::string CopyInto(const Source& source, const Destination& to, QuarantineProgress* progress) {
    const std::string target = PrivateCopy(source, to, progress);

    // Remove only the file that was copied, not something put in its place meanwhile.
    TFileStatus now;
    if (FileStatusAt(source.folder, source.name, now) || !now.SameFileAs(source.status))
        throw Exception(Quoted(source.path) +
                        " changed while it was being quarantined; a copy is in " +
                        Quoted(PathIn(to, target)));
    if (const std::error_code error = RemoveFileAt(source.folder, source.name)) {
        // A copy per attempt would pile up while the original stays: take it back.
        (void)RemoveFileAt(to.folder, target);
        FolderFlush(to.folder);
        Fail("Cannot quarantine " + Quoted(source.path) +
                 ": it cannot be removed from its folder, so it was left where it was",
             error);
    }
    FolderFlush(source.folder);
    return PathIn(to, target);
}

} // namespace

std::string QuarantineFile(const std::string& path, const std::string& folder, QuarantineMove how,
                           QuarantineProgress* progress, const TFileStatus* tested) {
    const Source source = OpenSource(path, tested);
    const Destination to = OpenDestination(folder);
    // A file with other names keeps them as they are: renaming it and taking its mode away
    // would change what every other name leads to, so this name alone goes, after a copy.
    if (how == QuarantineMove::RenameWhenPossible && source.status.Links <= 1) {
        if (std::string moved = RenameInto(source, to); !moved.empty())
            return moved;
    }
    return CopyInto(source, to, progress);
}
