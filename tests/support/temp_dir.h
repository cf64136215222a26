// Helpers shared by the tests: a fresh temporary folder each, and waiting on a condition
// with a deadline instead of sleeping for a fixed time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

/// The native path delimiter, as the watcher joins a folder and a name with it.
inline constexpr char Delimiter = static_cast<char>(std::filesystem::path::preferred_separator);

/// A new empty folder under the system's temporary folder, removed with everything in it
/// when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The folder's path with the native delimiter after it.
    std::string dir() const { return path_.string() + Delimiter; }
    /// path() / relative, as a string; a '/' in relative becomes the native delimiter.
    std::string operator/(std::string_view relative) const;

  private:
    std::filesystem::path path_;
};

/// Writes bytes to path (creating or truncating the file) and closes it.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

/// Calls pump (if any) and checks pred until pred holds or timeout passes; returns pred's
/// last value. pump lets a test run the main thread's queued calls while it waits.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10),
               const std::function<void()>& pump = {});

/// relative with each '/' turned into the native delimiter: a name as the system reports it.
std::string native(std::string_view relative);

} // namespace testing_support
