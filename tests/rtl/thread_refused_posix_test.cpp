// A thread the system refuses to create: an address-space limit leaves no room for its stack.

#include "rtl/classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

namespace {

// Starves a child process of address space and checks that constructing a thread there throws
// EThread with a reason in its message. IdleThread does no work, since only its construction
// matters, and the child reports the outcome through its exit code.
class IdleThread : public TThread {
  public:
    IdleThread() : TThread(true) {}
    ~IdleThread() override { TerminateAndWait(); }

  protected:
    void Execute() override {}
};

} // namespace

TEST(ThreadLifecycleDeathTest, RefusedThreadRaisesEThreadWithTheSystemText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings do not survive an address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        // No room left for a new thread's stack.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // The first field of statm is the process's size in pages. The limit leaves 1 MiB above
        // that: 10000 pages give 40960000 + 1048576 = 42008576 bytes.
        limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (1 << 20);
        setrlimit(RLIMIT_AS, &limit);
        try {
            IdleThread thread;
        } catch (const EThread& e) {
            const std::string& message = e.Message();
            const std::string prefix = "Thread creation error: ";
            // 0 needs the prefix and some text after it; 2 means another message, and 3 below that
            // nothing was thrown.
            std::exit(message.rfind(prefix, 0) == 0 && message.size() > prefix.size() ? 0 : 2);
        }
        std::exit(3);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}
