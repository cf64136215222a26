// The console program run as a Windows process against real folders: its output, its exit
// codes and its stop through Ctrl-Break.

#include "cli/command_line.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;

const std::string kProgram = NOLVAR_WATCH_PATH;

/// Quotes one argument for the command line the child's run-time splits again.
std::string Quoted(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

/// A pipe end read to its end on a thread of its own, into a text the test may look at.
class PipeReader {
  public:
    explicit PipeReader(HANDLE read) : read_(read), thread_([this] { Run(); }) {}
    ~PipeReader() {
        thread_.join();
        CloseHandle(read_);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    std::string Text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    void Run() {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard lock(mutex_);
            text_.append(buffer, got);
        }
    }

    HANDLE read_;
    mutable std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

/// nolvar-watch.exe started with args, its standard output and error read through pipes (or,
/// with Output::Gone, an output pipe whose reader has gone before the child writes). It runs in
/// a process group of its own, so that a Ctrl-Break reaches it alone; it is ended if still
/// running when the object goes.
class Child {
  public:
    enum class Output { Read, Gone };

    explicit Child(const std::vector<std::string>& args, Output output = Output::Read) {
        std::string commandLine = Quoted(kProgram);
        for (const std::string& arg : args)
            commandLine += " " + Quoted(arg);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
        CreatePipe(&outRead, &outWrite, &inherit, 0);
        CreatePipe(&errRead, &errWrite, &inherit, 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        started_ = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info_);
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        if (output == Output::Gone)
            CloseHandle(outRead);
        else
            out_.emplace(outRead);
        err_.emplace(errRead);
    }
    ~Child() {
        if (started_) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, INFINITE);
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
        out_.reset();
        err_.reset();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return started_ != FALSE; }
    std::string Out() const { return out_ ? out_->Text() : std::string(); }
    std::string Err() const { return err_->Text(); }
    DWORD Id() const { return info_.dwProcessId; }

    /// The exit code, or none when the child is still running after timeout.
    std::optional<DWORD> WaitExit(DWORD timeoutMs = 20000) {
        if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

  private:
    PROCESS_INFORMATION info_{};
    BOOL started_ = FALSE;
    std::optional<PipeReader> out_;
    std::optional<PipeReader> err_;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(WatchProcess, AnswersVersionAndUsageWithTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        DWORD exitCode;
        std::string out;
        std::string err;
    };
    for (const Case& c : {Case{{"--version"}, 0, std::string(VersionText) + "\n", ""},
                          Case{{}, 2, "", "nolvar-watch: no folder given"},
                          Case{{"--bogus", "x"}, 2, "", "'--bogus'"}}) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
        Child child(c.args);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.WaitExit(), c.exitCode);
        waitUntil([&] { return Contains(child.Out(), c.out) && Contains(child.Err(), c.err); });
        if (c.out.empty())
            EXPECT_EQ(child.Out(), "");
        else
            EXPECT_EQ(child.Out(), c.out);
        EXPECT_TRUE(Contains(child.Err(), c.err)) << child.Err();
    }
}

TEST(WatchProcess, AFolderThatCannotBeWatchedEndsWithCodeOne) {
    TempDir temp;
    const std::string missing = temp / "missing";
    Child child({missing});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.WaitExit(), 1u);
    waitUntil([&] { return Contains(child.Err(), missing + ": "); });
    EXPECT_TRUE(Contains(child.Err(), "nolvar-watch: " + missing + ": ")) << child.Err();
}

TEST(WatchProcess, PrintsEveryHitWithItsFullPathAndStopsOnCtrlBreak) {
    // Console control events travel through a console: the child shares this one.
    if (!GetConsoleWindow() && !AttachConsole(ATTACH_PARENT_PROCESS))
        AllocConsole();
    TempDir temp;
    const std::string folder = temp.path().string();
    Child child({"--json", folder});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(waitUntil([&] { return Contains(child.Err(), "watching " + folder + "\n"); },
                          std::chrono::seconds(20)))
        << child.Err();

    fs::create_directory(temp / "new");
    writeFile(temp / "new/setup.exe", "MZP");
    writeFile(temp / "plain.txt", "plain");
    writeFile(temp / "dos.com", "MZ\x90");
    const auto escaped = [](std::string text) {
        // A JSON string doubles each backslash.
        std::string out;
        for (char c : text) {
            out += c;
            if (c == '\\')
                out += '\\';
        }
        return out;
    };
    const std::string setupPath = "\"path\":\"" + escaped(temp / "new/setup.exe") + "\"}";
    const std::string dosPath = "\"path\":\"" + escaped(temp / "dos.com") + "\"}";
    ASSERT_TRUE(waitUntil(
        [&] { return Contains(child.Out(), setupPath) && Contains(child.Out(), dosPath); },
        std::chrono::seconds(20)))
        << child.Out();
    EXPECT_FALSE(Contains(child.Out(), "plain.txt"));

    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.Id()))
        GTEST_SKIP() << "Ctrl-Break cannot be sent here (error " << GetLastError()
                     << "): the session has no console that carries it"
                     << (testing_support::wineVersion().empty() ? ""
                                                                : " (Wine without a terminal)");
    EXPECT_EQ(child.WaitExit(), 0u) << child.Err();
}

TEST(WatchProcess, AReaderThatHasGoneEndsTheWatchWithCodeOneAndTheReason) {
    TempDir temp;
    const std::string folder = temp.path().string();
    Child child({folder}, Child::Output::Gone);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(waitUntil([&] { return Contains(child.Err(), "watching " + folder + "\n"); },
                          std::chrono::seconds(20)))
        << child.Err();
    writeFile(temp / "setup.exe", "MZP");
    EXPECT_EQ(child.WaitExit(), 1u) << child.Err();
    // The last of standard error may still be on its way to this side of the pipe.
    EXPECT_TRUE(waitUntil(
        [&] { return Contains(child.Err(), "nolvar-watch: standard output: the reader has gone"); },
        std::chrono::seconds(10)))
        << child.Err();
}
