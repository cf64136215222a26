#include "ui/inside_folder.h"

#include "rtl/file_routines.h"
#include "rtl/sysutils.h"

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    const std::string prefix = IncludeTrailingBackslash(folder);
    if (StartsWith(path, prefix))
        return true;
    const std::string realFolder = ResolvedPath(folder);
    if (realFolder.empty())
        return false;
    // The entry itself may be gone or be a link of its own; its folder is what places it.
    const std::size_t slash = LastPathDelim(path);
    if (slash == std::string::npos)
        return false;
    const std::string realParent = ResolvedPath(path.substr(0, slash + 1));
    if (realParent.empty())
        return false;
    return StartsWith(IncludeTrailingBackslash(realParent) + path.substr(slash + 1),
                      IncludeTrailingBackslash(realFolder));
}
