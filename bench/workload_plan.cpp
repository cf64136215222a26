#include "bench/workload_plan.h"

#include "tests/support/numbered.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr std::uint32_t Chunk = 4096;
constexpr std::uint32_t MaxFileSize = 64 * 1024;

using Random = std::mt19937_64;
using testing_support::Numbered;

std::uint32_t RandomSize(Random& random) {
    return std::uniform_int_distribution<std::uint32_t>(Chunk, MaxFileSize)(random);
}

std::array<unsigned char, 3> ExecutableHeader(Random& random) {
    return {'M', 'Z', static_cast<unsigned char>(random() % 2 ? 0x90 : 'P')};
}

/// Plain data: a quarter starts like an executable but for the third byte.
std::array<unsigned char, 3> PlainHeader(Random& random) {
    auto byte = [&] { return static_cast<unsigned char>(random()); };
    if (random() % 4 == 0) {
        unsigned char third = byte();
        while (third == 0x90 || third == 'P')
            third = byte();
        return {'M', 'Z', third};
    }
    unsigned char first = byte();
    while (first == 'M')
        first = byte();
    return {first, byte(), byte()};
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

void WriteFileInChunks(const std::string& path, const WriteStep& step,
                       const std::vector<unsigned char>& filler) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create", path);
    unsigned char chunk[Chunk];
    for (std::uint32_t offset = 0; offset < step.size; offset += Chunk) {
        const std::uint32_t length = std::min(Chunk, step.size - offset);
        std::memcpy(chunk, filler.data() + offset, length);
        if (offset == 0)
            std::memcpy(chunk, step.header.data(), step.header.size());
        if (write(fd, chunk, length) != static_cast<ssize_t>(length)) {
            close(fd);
            Fail("cannot write", path);
        }
    }
    if (close(fd) != 0)
        Fail("cannot close", path);
}

} // namespace

std::unordered_set<std::string> WorkloadPlan::ExpectedHits(const std::string& root) const {
    std::unordered_set<std::string> hits;
    for (const WriteStep& step : steps)
        if (step.kind == WriteStep::WriteFile && step.executable)
            hits.insert(root + "/" + step.path);
    return hits;
}

WorkloadPlan BurstPlan(std::uint64_t seed, int files) {
    WorkloadPlan plan;
    Random random(seed);
    std::vector<std::string> folders;
    for (int a = 0; a < 8; ++a) {
        const std::string first = Numbered("a", a);
        folders.push_back(first);
        for (int b = 0; b < 8; ++b) {
            const std::string second = first + "/b" + std::to_string(b);
            folders.push_back(second);
            for (int c = 0; c < 8; ++c)
                folders.push_back(second + "/c" + std::to_string(c));
        }
    }
    plan.existingFolders = folders;
    for (int i = 0; i < files; ++i) {
        WriteStep step;
        step.executable = i % 2 == 0;
        const std::string& folder = folders[random() % folders.size()];
        step.path = folder + "/f" + std::to_string(i) + (step.executable ? ".exe" : ".dat");
        step.size = RandomSize(random);
        step.header = step.executable ? ExecutableHeader(random) : PlainHeader(random);
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

WorkloadPlan NewDirsPlan(std::uint64_t seed, int folders) {
    WorkloadPlan plan;
    Random random(seed);
    for (int i = 0; i < folders; ++i) {
        const int depth = 3 + static_cast<int>(random() % 3);
        std::string path = Numbered("n", i);
        for (int level = 0; level < depth; ++level) {
            if (level > 0)
                path += "/l" + std::to_string(level);
            plan.steps.push_back({WriteStep::MakeFolder, path, 0, {}, false});
        }
        WriteStep file;
        file.path = path + "/setup.exe";
        file.size = RandomSize(random);
        file.header = ExecutableHeader(random);
        file.executable = true;
        plan.steps.push_back(std::move(file));
    }
    return plan;
}

std::vector<std::string> BigTreeFolders(int folders) {
    // 20 x 50 leaves under every top folder: wide enough to be realistic, deep enough that
    // arming has to walk.
    constexpr int LeavesPerTop = 1000;
    std::vector<std::string> tree;
    tree.reserve(static_cast<std::size_t>(folders) * 21 / 20 + 2);
    const int tops = std::max(1, folders / LeavesPerTop);
    const int leavesPerMiddle = std::max(1, folders / (tops * 20));
    for (int t = 0; t < tops; ++t) {
        const std::string top = Numbered("t", t);
        tree.push_back(top);
        for (int m = 0; m < 20; ++m) {
            const std::string middle = top + "/m" + std::to_string(m);
            tree.push_back(middle);
            for (int l = 0; l < leavesPerMiddle; ++l)
                tree.push_back(middle + "/l" + std::to_string(l));
        }
    }
    return tree;
}

void MakeFolders(const std::string& root, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string path = root + "/" + folder;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            Fail("cannot make folder", path);
    }
}

std::vector<std::int64_t> RunSteps(const std::string& root, const std::vector<WriteStep>& steps,
                                   std::uint64_t seed) {
    std::vector<unsigned char> filler(MaxFileSize);
    Random random(seed ^ 0x5eedf111e5ULL);
    for (unsigned char& byte : filler)
        byte = static_cast<unsigned char>(random());
    std::vector<std::int64_t> doneAt;
    doneAt.reserve(steps.size());
    for (const WriteStep& step : steps) {
        const std::string path = root + "/" + step.path;
        if (step.kind == WriteStep::MakeFolder) {
            if (mkdir(path.c_str(), 0755) != 0)
                Fail("cannot make folder", path);
        } else {
            WriteFileInChunks(path, step, filler);
        }
        doneAt.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
    }
    return doneAt;
}

} // namespace bench
