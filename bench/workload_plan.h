// The files and folders of a workload, derived from a seed so that the writer process and the
// bench that checks the hits build exactly the same list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace bench {

/// One step of the writer, relative to the run's root folder.
struct WriteStep {
    enum Kind { MakeFolder, WriteFile } kind = WriteFile;
    std::string path;
    std::uint32_t size = 0;
    std::array<unsigned char, 3> header{};
    bool executable = false;
};

struct WorkloadPlan {
    /// Folders that exist before watching starts, parents first.
    std::vector<std::string> existingFolders;
    /// What the writer does while the subject watches, in order.
    std::vector<WriteStep> steps;

    /// Full paths of every executable that the steps write under root.
    std::unordered_set<std::string> ExpectedHits(const std::string& root) const;
};

/// burst: files of 4-64 KiB into an existing 3-level tree, half of them executables, the rest
/// plain data of which a quarter starts with "MZ" and another byte.
WorkloadPlan BurstPlan(std::uint64_t seed, int files);
/// newdirs: new nested folders 3-5 levels deep, each made and given an executable at once.
WorkloadPlan NewDirsPlan(std::uint64_t seed, int folders);
/// A tree of about `folders` folders, three levels deep, for the arming measurements.
std::vector<std::string> BigTreeFolders(int folders);

/// Creates the folders under root (parents first); throws on failure.
void MakeFolders(const std::string& root, const std::vector<std::string>& folders);
/// Runs the steps under root, writing every file in 4 KiB chunks; throws on failure. Returns,
/// per step, the steady-clock time (ns) at which it was done.
std::vector<std::int64_t> RunSteps(const std::string& root, const std::vector<WriteStep>& steps,
                                   std::uint64_t seed);

} // namespace bench
