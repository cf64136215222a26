// Random scripts of tree operations (folders made, moved out and back, renamed, exchanged with
// each other and with folders outside, renamed over empty ones; files written inside and
// outside; the reader running at random points), played against each backend's decoder. Every
// file that ends up in the tree must have been reported under some path, and every folder must
// be watched where it stands. A failing seed prints its script, shortened to what still fails,
// in the form the table of tree_operations_test.cpp takes.
#include "tests/platform/tree_fixture.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tree_testing;

namespace {

constexpr int kSeeds = 150;
constexpr int kSteps = 40;

enum class Kind { Mkdir, Exe, Move, Exchange, Drain };

struct Operation {
    Kind kind;
    bool fromOutside;
    bool toOutside;
    std::string from;
    std::string to;
};

std::string Show(const Operation& op) {
    const auto at = [](bool outside, const std::string& path) {
        return std::string(outside ? "O" : "W") + "(tree, \"" + path + "\")";
    };
    switch (op.kind) {
    case Kind::Mkdir:
        return "Mkdir(" + at(op.fromOutside, op.from) + ");";
    case Kind::Exe:
        return "Exe(" + at(op.fromOutside, op.from) + ");";
    case Kind::Move:
        return "Move(" + at(op.fromOutside, op.from) + ", " + at(op.toOutside, op.to) + ");";
    case Kind::Exchange:
        return "Exchange(" + at(op.fromOutside, op.from) + ", " + at(op.toOutside, op.to) + ");";
    case Kind::Drain:
        return "tree.Drain();";
    }
    return {};
}

const std::vector<std::string> kStartingFolders = {"a/b", "c/d", "e"};

bool AtOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::vector<std::string> FoldersIn(const fs::path& top, bool withTop) {
    std::vector<std::string> folders;
    if (withTop)
        folders.push_back("");
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (entry.is_directory() && !entry.is_symlink())
            folders.push_back(fs::relative(entry.path(), top).string());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Carries out one operation; false when the tree as it is does not allow it.
bool Apply(const Operation& op, const fs::path& root, const fs::path& outside) {
    const fs::path from = (op.fromOutside ? outside : root) / op.from;
    const fs::path to = (op.toOutside ? outside : root) / op.to;
    std::error_code error;
    switch (op.kind) {
    case Kind::Mkdir:
        return fs::create_directory(from, error);
    case Kind::Exe:
        if (!fs::is_directory(from.parent_path()) || fs::exists(from))
            return false;
        writeFile(from, kExecutable);
        return true;
    case Kind::Move:
        // Over an empty folder only, as rename(2) allows; never over anything else.
        if (fs::exists(to) && !(fs::is_directory(to) && fs::is_empty(to)))
            return false;
        return ::rename(from.c_str(), to.c_str()) == 0;
    case Kind::Exchange:
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
    case Kind::Drain:
        return true;
    }
    return false;
}

// A script made against a tree of its own, so that nearly every operation can be carried out.
std::vector<Operation> RandomScript(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    TempDir temp;
    const fs::path root = temp.path() / "w";
    const fs::path outside = temp.path() / "out";
    for (const std::string& folder : kStartingFolders)
        fs::create_directories(root / folder);
    fs::create_directories(outside);
    std::vector<Operation> script;
    int names = 0;
    const auto fresh = [&](const char* prefix) { return prefix + std::to_string(names++); };
    for (int step = 0; step < kSteps; ++step) {
        const auto inside = FoldersIn(root, true);
        const auto below = FoldersIn(root, false);
        const auto out = FoldersIn(outside, false);
        std::vector<Operation> made;
        switch (std::uniform_int_distribution<int>(0, 10)(random)) {
        case 0:
            made = {{Kind::Mkdir, false, false, Join(pick(inside), fresh("n")), ""}};
            break;
        case 1:
        case 2: {
            const bool there =
                !out.empty() && std::uniform_int_distribution<int>(0, 4)(random) == 0;
            made = {{Kind::Exe, there, false, Join(pick(there ? out : inside), fresh("f") + ".exe"),
                     ""}};
            break;
        }
        case 3:
            if (!below.empty())
                made = {{Kind::Move, false, true, pick(below), fresh("o")}};
            break;
        case 4:
            if (!out.empty())
                made = {{Kind::Move, true, false, pick(out), Join(pick(inside), fresh("m"))}};
            break;
        case 5:
            if (!below.empty())
                made = {{Kind::Move, false, false, pick(below), Join(pick(inside), fresh("r"))}};
            break;
        case 6:
        case 7:
            if (below.size() >= 2)
                made = {{Kind::Exchange, false, false, pick(below), pick(below)}};
            break;
        case 8:
            if (!below.empty() && !out.empty())
                made = {{Kind::Exchange, false, true, pick(below), pick(out)}};
            break;
        case 9:
            if (!below.empty()) {
                const std::string empty = Join(pick(inside), fresh("e"));
                made = {{Kind::Mkdir, false, false, empty, ""},
                        {Kind::Move, false, false, pick(below), empty}};
            }
            break;
        default:
            made = {{Kind::Drain, false, false, "", ""}};
            break;
        }
        for (const Operation& op : made) {
            // A folder never goes into itself; the kernel would refuse anyway.
            if ((op.kind == Kind::Move || op.kind == Kind::Exchange) &&
                op.fromOutside == op.toOutside &&
                (AtOrBelow(op.to, op.from) || AtOrBelow(op.from, op.to)))
                break;
            if (Apply(op, root, outside))
                script.push_back(op);
        }
    }
    return script;
}

struct Outcome {
    std::vector<Operation> done; // the operations the tree allowed
    std::vector<std::string> missed;
    std::vector<std::string> blind;
    bool Failed() const { return !missed.empty() || !blind.empty(); }
};

Outcome Play(const std::vector<Operation>& script, ChangeBackend backend) {
    Outcome outcome;
    TreeFixture tree(backend);
    tree.AllowStartingOver();
    for (const std::string& folder : kStartingFolders)
        fs::create_directories(tree.root() / folder);
    tree.Arm();
    for (const Operation& op : script) {
        if (op.kind == Kind::Drain)
            tree.Drain();
        if (Apply(op, tree.root(), tree.outside()))
            outcome.done.push_back(op);
    }
    tree.Drain();
    tree.Drain();
    // Every file name is made once, so a file reported under an older path of its folder
    // counts as reported.
    std::set<std::string> reported;
    for (const std::string& path : tree.Tested())
        reported.insert(fs::path(path).filename().string());
    for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
        if (entry.is_regular_file() && !reported.count(entry.path().filename().string()))
            outcome.missed.push_back(fs::relative(entry.path(), tree.root()).string());
    outcome.blind = tree.FoldersNotWatched();
    return outcome;
}

// Drops one operation at a time for as long as the script still fails.
Outcome Shorten(Outcome failing, ChangeBackend backend) {
    for (bool shorter = true; shorter;) {
        shorter = false;
        for (std::size_t i = 0; i < failing.done.size() && !shorter; ++i) {
            std::vector<Operation> fewer = failing.done;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
            Outcome outcome = Play(fewer, backend);
            if (outcome.Failed() && outcome.done.size() < failing.done.size()) {
                failing = std::move(outcome);
                shorter = true;
            }
        }
    }
    return failing;
}

class RandomTreeOperationsTest : public ChangeBackendTest<ChangeBackend> {};

TEST_P(RandomTreeOperationsTest, EveryFileIsReportedAndEveryFolderWatched) {
    for (unsigned seed = 0; seed < kSeeds; ++seed) {
        const Outcome outcome = Play(RandomScript(seed), Backend());
        if (!outcome.Failed())
            continue;
        const Outcome shortest = Shorten(outcome, Backend());
        std::ostringstream text;
        text << "seed " << seed << ":\n";
        for (const std::string& path : shortest.missed)
            text << "  never reported: " << path << "\n";
        for (const std::string& folder : shortest.blind)
            text << "  not watched: '" << folder << "'\n";
        for (const Operation& op : shortest.done)
            text << "    " << Show(op) << "\n";
        ADD_FAILURE() << text.str();
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RandomTreeOperationsTest, AllChangeBackends(),
                         ChangeBackendRowName);

} // namespace
