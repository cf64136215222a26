// The write-everything loop on pipes: whole writes, a vanished reader, a stop request.

#include "rtl/write_all.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// A pipe whose ends close with it.
struct Pipe {
    TFileHandle read;
    TFileHandle write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = TFileHandle(fds[0]);
            write = TFileHandle(fds[1]);
        }
    }
};

std::string Drain(const TFileHandle& file) {
    std::string text;
    char chunk[4096];
    std::size_t done = 0;
    while (!FileRead(file, chunk, sizeof chunk, done) && done > 0)
        text.append(chunk, done);
    return text;
}

class WriteAllTest : public testing::TestWithParam<bool> {
  protected:
    // A reader that has gone must come back as Closed rather than end the test run.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

} // namespace

TEST_P(WriteAllTest, MoreThanAPipeHoldsArrivesWholeWithOrWithoutAStopHandle) {
    Pipe out;
    Pipe stop;
    ASSERT_TRUE(out.read && stop.read);
    const std::string bytes(1024 * 1024 + 3, 'x');
    std::string received;
    std::thread reader([&] { received = Drain(out.read); });
    const WriteResult result =
        WriteAll(out.write.Get(), bytes, GetParam() ? stop.read.Get() : TFileHandle::None);
    (void)out.write.Close();
    reader.join();
    EXPECT_EQ(result, WriteResult::Written);
    EXPECT_EQ(received, bytes);
}

TEST_P(WriteAllTest, AVanishedReaderIsClosed) {
    Pipe out;
    Pipe stop;
    (void)out.read.Close();
    EXPECT_EQ(WriteAll(out.write.Get(), "line\n", GetParam() ? stop.read.Get() : TFileHandle::None),
              WriteResult::Closed);
}

TEST_P(WriteAllTest, ABadHandleFails) {
    Pipe stop;
    EXPECT_EQ(WriteAll(1 << 20, "line\n", GetParam() ? stop.read.Get() : TFileHandle::None),
              WriteResult::Failed);
}

INSTANTIATE_TEST_SUITE_P(StopHandle, WriteAllTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "WithStop" : "WithoutStop";
                         });

TEST(WriteAll, AStopRequestEndsAWriteNobodyReads) {
    Pipe out;
    Pipe stop;
    ASSERT_TRUE(out.read && stop.read);
    ASSERT_EQ(::write(static_cast<int>(stop.write.Get()), "s", 1), 1);
    // More than the pipe holds: without the stop handle this would block for ever.
    const std::string bytes(4 * 1024 * 1024, 'x');
    EXPECT_EQ(WriteAll(out.write.Get(), bytes, stop.read.Get()), WriteResult::Stopped);
}

// A regular file and a FIFO opened by its path may refuse a write that must not wait, the first
// time or every time: the bytes still arrive, and so do those of the next write.
TEST(WriteAll, FilesThatCannotWriteWithoutWaitingStillGetEveryByte) {
    testing_support::TempDir temp;
    const std::string fifo = temp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const TFileHandle fifoReader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(fifoReader);
    const std::string regular = temp / "regular";
    for (const std::string& path : {regular, fifo}) {
        SCOPED_TRACE(path);
        TFileHandle out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        Pipe stop;
        ASSERT_TRUE(out && stop.read);
        std::string received;
        std::thread reader;
        if (path == fifo) {
            ASSERT_EQ(::fcntl(static_cast<int>(fifoReader.Get()), F_SETFL, 0), 0);
            reader = std::thread([&] { received = Drain(fifoReader); });
        }
        const std::string bytes(256 * 1024 + 5, 'y');
        EXPECT_EQ(WriteAll(out.Get(), bytes, stop.read.Get()), WriteResult::Written);
        EXPECT_EQ(WriteAll(out.Get(), "tail", stop.read.Get()), WriteResult::Written);
        (void)out.Close();
        if (reader.joinable())
            reader.join();
        else
            received = Drain(TFileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
        EXPECT_EQ(received, bytes + "tail");
    }
}
