// Creating a folder with all its missing parents, portable through the standard library.

#include "rtl/file_routines.h"

#include <filesystem>

bool ForceDirectories(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return std::filesystem::is_directory(dir, ignored);
}
