// The write-everything loop on Windows pipes: whole writes, a vanished reader, a stop request.

#include "rtl/write_all.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

/// An anonymous pipe whose ends close with it unless taken away earlier.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    explicit Pipe(DWORD size = 0) { CreatePipe(&read, &write, nullptr, size); }
    ~Pipe() {
        CloseRead();
        if (write)
            CloseHandle(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() {
        if (read)
            CloseHandle(read);
        read = nullptr;
    }
};

TFileHandle::Native NativeOf(HANDLE handle) {
    return reinterpret_cast<TFileHandle::Native>(handle);
}

std::string ReadAll(HANDLE handle) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

} // namespace

TEST(WriteAll, MoreThanAPipeHoldsArrivesWholeWithOrWithoutAStopEvent) {
    const HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (bool withStop : {false, true}) {
        SCOPED_TRACE(withStop ? "with a stop event" : "without");
        Pipe pipe(4096);
        std::string bytes(300000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        std::string received;
        std::thread reader([&] { received = ReadAll(pipe.read); });
        EXPECT_EQ(
            WriteAll(NativeOf(pipe.write), bytes, withStop ? NativeOf(stop) : TFileHandle::None),
            WriteResult::Written);
        CloseHandle(pipe.write);
        pipe.write = nullptr;
        reader.join();
        EXPECT_EQ(received, bytes);
    }
    CloseHandle(stop);
}

TEST(WriteAll, AVanishedReaderIsClosedAndABadHandleFails) {
    Pipe pipe;
    pipe.CloseRead();
    EXPECT_EQ(WriteAll(NativeOf(pipe.write), "lost"), WriteResult::Closed);
    // A handle that is no file at all.
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WriteAll(NativeOf(event), "nowhere"), WriteResult::Failed);
    CloseHandle(event);
}

TEST(WriteAll, APendingStopEndsTheWriteBeforeItBlocks) {
    Pipe pipe(4096);
    const HANDLE stop = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // Nobody reads: without the stop the write would wait for ever.
    EXPECT_EQ(WriteAll(NativeOf(pipe.write), std::string(100000, 'x'), NativeOf(stop)),
              WriteResult::Stopped);
    CloseHandle(stop);
}
