// The no-follow walk on Win32: each folder on the way is opened as itself (a junction or a
// symbolic link as the reparse point it is, which is refused), and the last one is held open
// without sharing deletion, so that nobody can move it away or put a link in its place while it
// is held. Names inside it are then acted on by path, which the held folder keeps meaning the
// same place.

#include "rtl/no_follow.h"

#include <windows.h>

#include <string_view>

namespace {

constexpr DWORD ShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::error_code LinkOnTheWay() {
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

/// How long the part of path is that names its root ("C:\", "\\server\share\"); 0 for a
/// relative path.
std::size_t RootLength(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsSeparator(path[at]))
                ++at;
            if (at < path.size())
                ++at;
        }
        return at;
    }
    return 0;
}

/// Opens one folder as itself; fails with too_many_symbolic_link_levels for a reparse point.
TFileHandle OpenOneFolder(const std::string& path, std::error_code& error) {
    TFileHandle folder(reinterpret_cast<TFileHandle::Native>(
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, ShareReadWrite, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!folder) {
        error = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND
                    ? std::make_error_code(std::errc::no_such_file_or_directory)
                    : std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return folder;
    }
    TFileStatus status;
    if ((error = FileStatusOf(folder, status)))
        return {};
    if (status.SymbolicLink) {
        error = LinkOnTheWay();
        return {};
    }
    if (!status.Directory) {
        error = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    return folder;
}

THeldFolder OpenFolder(const std::string& path, std::error_code& error) {
    const std::size_t root = RootLength(path);
    std::string reached = root > 0 ? path.substr(0, root) : std::string(".");
    TFileHandle held = OpenOneFolder(reached, error);
    std::string_view rest = std::string_view(path).substr(root);
    while (held && !rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::string name(rest.substr(0, end));
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (name.empty() || name == ".")
            continue;
        if (!reached.empty() && !IsSeparator(reached.back()))
            reached += '\\';
        reached += name;
        // The folder above stays open until the next one is: neither can be swapped meanwhile.
        TFileHandle next = OpenOneFolder(reached, error);
        held = std::move(next);
    }
    if (!held)
        return {};
    error = {};
    return {std::move(held), path.empty() ? std::string(".") : path};
}

std::string Inside(const THeldFolder& folder, const std::string& name) {
    if (!folder.Path.empty() && IsSeparator(folder.Path.back()))
        return folder.Path + name;
    return folder.Path + '\\' + name;
}

} // namespace

THeldFolder OpenParentNoFollow(const std::string& path, std::string& name, std::error_code& error) {
    std::string folder = path;
    while (folder.size() > RootLength(folder) + 1 && IsSeparator(folder.back()))
        folder.pop_back();
    std::size_t cut = folder.size();
    while (cut > RootLength(folder) && !IsSeparator(folder[cut - 1]))
        --cut;
    name = folder.substr(cut);
    folder.resize(cut);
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
    return FileOpen(Inside(folder, name), how == TFileOpen::Read ? TFileOpen::ReadNoLink : how,
                    error);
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
    return FileStatusOf(Inside(folder, name), status);
}

std::error_code RenameAtNoReplace(const THeldFolder& from, const std::string& fromName,
                                  const THeldFolder& to, const std::string& toName) {
    return RenameFileNoReplace(Inside(from, fromName), Inside(to, toName));
}

std::error_code RemoveFileAt(const THeldFolder& folder, const std::string& name) {
    return RemoveFile(Inside(folder, name));
}

void FolderFlush(const THeldFolder&) {
    // Windows cannot flush a folder; NTFS keeps its names in its journal.
}
