#include "cli/serving_backend_name.h"

#include "platform/posix/changes/serving_backend.h"

#include <sys/stat.h>

// The whole filesystem marked or each folder watched: the two differ in what they cost and in
// the right they need.
std::string ServingBackendName(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    if (const auto backend = nolvar::win32::ChangeBackendServing(st.st_dev, st.st_ino))
        return nolvar::win32::ChangeBackendName(*backend);
    return {};
}
