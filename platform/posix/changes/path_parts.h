// Small path and status helpers that the engine and both kernel sources share.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolvar::win32 {

/// parent + "/" + name, or name alone when parent is "" (the watched folder itself).
std::string JoinPath(std::string_view parent, std::string_view name);

/// Whether a listing's entry is "." or "..", which name no entry of their own.
inline bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/// The status-change time (ctime) in nanoseconds of CLOCK_REALTIME.
inline std::int64_t ChangeTimeNs(const struct statx& st) {
    return static_cast<std::int64_t>(st.stx_ctime.tv_sec) * 1'000'000'000 + st.stx_ctime.tv_nsec;
}

/// "/proc/self/fd/N": a path that reaches what descriptor fd holds, whatever became of its name.
std::string DescriptorPath(int fd);

/// The absolute path the kernel gives the descriptor fd, or nothing when it has none that
/// fits (the kernel stops at a page) or fd is not open.
std::optional<std::string> KernelPathOf(int fd);

} // namespace nolvar::win32
