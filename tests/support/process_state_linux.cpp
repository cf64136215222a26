#include "tests/support/process_state.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

static int countEntries(const char* folder) {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

int openFileDescriptors() {
    // The iterator's own descriptor is counted too; callers compare two counts.
    return countEntries("/proc/self/fd");
}

int threadCount() {
    return countEntries("/proc/self/task");
}

bool otherThreadsAsleep() {
    const std::string self = std::to_string(::gettid());
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        // The state follows the command name, which is in parentheses and may hold anything.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size())
            continue; // the thread has just ended
        if (stat[nameEnd + 2] != 'S')
            return false;
    }
    return true;
}

std::string wineVersion() {
    return {};
}

} // namespace testing_support
