#include "tests/platform/change_backends.h"

#include "platform/posix/fanotify/fanotify_watch.h"

#include <filesystem>

using nolvar::win32::ChangeBackend;

testing::internal::ParamGenerator<ChangeBackend> AllChangeBackends() {
    return testing::Values(ChangeBackend::Inotify, ChangeBackend::Fanotify);
}

std::string ChangeBackendRowName(const testing::TestParamInfo<ChangeBackend>& row) {
    return nolvar::win32::ChangeBackendName(row.param);
}

std::string FanotifySkipReason() {
    // Asked once: the right and the kernel do not change while the tests run.
    static const std::string reason =
        nolvar::win32::FanotifyUnavailableReason(std::filesystem::temp_directory_path().c_str());
    return reason;
}
