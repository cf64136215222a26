// Untyped file reading of what only POSIX systems have in a folder: a FIFO, which must not
// block the reader.

#include "rtl/system_io.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::TempDir;

TEST(UntypedFile, FoldersAndFifosAreRefusedWithoutBlocking) {
    // FileMode and the status are put back however the test ends.
    struct Restore {
        const int savedMode = FileMode;
        ~Restore() {
            FileMode = savedMode;
            IOResult();
        }
    } restore;
    TempDir temp;
    const std::string fifo = temp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, temp.path().string()}) {
        std::atomic<bool> done{false};
        bool opened = true;
        int status = 0;
        std::thread reader([&] {
            TUntypedFile F;
            AssignFile(F, path);
            FileMode = 0;
            Reset(F, 1);
            opened = F.Open;
            status = IOResult();
            done.store(true);
        });
        const bool returned = testing_support::waitUntil([&] { return done.load(); });
        if (!returned) {
            // Free the blocked reader so that the test can fail instead of hanging.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
        }
        reader.join();
        EXPECT_TRUE(returned) << path;
        EXPECT_FALSE(opened) << path;
        EXPECT_NE(status, 0) << path;
    }
}
