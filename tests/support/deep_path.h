// A file at the end of a chain of folders that may reach past the system's path limit: made
// and removed a folder at a time, relative to the one before, since no whole path to it opens.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class DeepPath {
  public:
    /// Makes each folder of folders in turn below base (which exists), then writes bytes to a
    /// file named file in the last one. Raises std::system_error when a step fails.
    DeepPath(const std::filesystem::path& base, std::vector<std::string> folders,
             const std::string& file, std::string_view bytes);
    /// Removes the file and the folders it made, deepest first.
    ~DeepPath();
    DeepPath(const DeepPath&) = delete;
    DeepPath& operator=(const DeepPath&) = delete;

    /// The file's path below base, with '/' between names.
    std::string Relative() const;

  private:
    std::filesystem::path base_;
    std::vector<std::string> folders_;
    std::string file_;
};

/// Folder names of width bytes ('d' repeated) enough for a file named file to lie exactly
/// length bytes below the root (counting the '/' between names); the first name takes up what
/// the others leave.
std::vector<std::string> FoldersForLength(std::size_t length, std::size_t width,
                                          const std::string& file);

} // namespace testing_support
