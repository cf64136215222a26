#include "bench/stall_plan.h"

#include <array>
#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

// 4 x 16 folders: churn spread over many folders, as a share's users spread it.
constexpr int kTopFolders = 4;
constexpr int kLeafFolders = 16;

const std::vector<std::string>& Folders() {
    static const std::vector<std::string> folders = StallFolders();
    return folders;
}

/// The folder of the n-th file of a kind; the strides keep the kinds from sharing a rhythm.
const std::string& FolderFor(long long n, long long stride) {
    const auto& folders = Folders();
    return folders[static_cast<std::size_t>((n * stride) % static_cast<long long>(folders.size()))];
}

std::string ExecutablePath(int n) {
    return FolderFor(n, 1) + "/x" + std::to_string(n) + ".exe";
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

void WriteFile(const std::string& path, const unsigned char* bytes, std::size_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create", path);
    if (::write(fd, bytes, length) != static_cast<ssize_t>(length)) {
        ::close(fd);
        Fail("cannot write", path);
    }
    if (::close(fd) != 0)
        Fail("cannot close", path);
}

} // namespace

std::vector<std::string> StallFolders() {
    std::vector<std::string> folders;
    for (int top = 0; top < kTopFolders; ++top) {
        const std::string first = "s" + std::to_string(top);
        folders.push_back(first);
        for (int leaf = 0; leaf < kLeafFolders; ++leaf)
            folders.push_back(first + "/d" + std::to_string(leaf));
    }
    return folders;
}

std::unordered_set<std::string> StallExecutables(const std::string& root,
                                                 const StallCounts& counts) {
    std::unordered_set<std::string> paths;
    for (int n = 0; n < counts.executables; ++n)
        paths.insert(root + "/" + ExecutablePath(n));
    return paths;
}

void RunStallChurn(const std::string& root, const std::string& outside, const StallCounts& counts,
                   std::uint64_t seed) {
    std::mt19937_64 random(seed);
    // An executable's header, then bytes no test looks at; plain data starts like an executable
    // for a quarter of the kept files, but for its third byte.
    std::array<unsigned char, 1024> executable{};
    std::array<unsigned char, 256> plain{};
    for (auto& byte : executable)
        byte = static_cast<unsigned char>(random());
    for (auto& byte : plain)
        byte = static_cast<unsigned char>(random() % 26 + 'a');
    executable[0] = 'M';
    executable[1] = 'Z';
    executable[2] = 0x90;
    const std::array<unsigned char, 3> nearly{'M', 'Z', 'Q'};
    const std::string padding(static_cast<std::size_t>(counts.churnNamePadding), '-');

    // Each step picks a kind with the odds of what is left of it, so every kind is spread
    // over the whole run, the executables among the churn.
    std::array<long long, 4> left{counts.executables, counts.kept, counts.churnInside,
                                  counts.churnOutside};
    std::array<long long, 4> done{};
    for (long long remaining = counts.Total(); remaining > 0; --remaining) {
        long long pick = static_cast<long long>(random() % static_cast<std::uint64_t>(remaining));
        std::size_t kind = 0;
        while (pick >= left[kind])
            pick -= left[kind++];
        --left[kind];
        const long long n = done[kind]++;
        switch (kind) {
        case 0:
            WriteFile(root + "/" + ExecutablePath(static_cast<int>(n)), executable.data(),
                      executable.size());
            break;
        case 1: {
            const std::string path = root + "/" + FolderFor(n, 7) + "/k" + std::to_string(n);
            if (n % 4 == 0)
                std::copy(nearly.begin(), nearly.end(), plain.begin());
            else
                plain[0] = 'd';
            WriteFile(path, plain.data(), plain.size());
            break;
        }
        default: {
            const std::string name = std::to_string(n) + padding + ".tmp";
            const std::string path =
                kind == 2 ? root + "/" + FolderFor(n, 13) + "/t" + name : outside + "/o" + name;
            WriteFile(path, plain.data() + 64, 64);
            if (::unlink(path.c_str()) != 0)
                Fail("cannot unlink", path);
        }
        }
    }
}

} // namespace bench
