// A watch that the system ends for good (a loss it cannot recover from: no descriptor for the
// new watch) ends its watcher with the reason, on each backend: waiting on would watch nothing
// without a word. The fault comes through the change layer's seams.
#include "watcher/wfsU.h"

#include "tests/platform/change_backends.h"
#include "tests/platform/dying_descriptor.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nolvar::win32;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;

std::vector<std::pair<std::string, std::string>> gErrors; // main thread only
std::vector<std::string> gArmed;

void Ignore(TInfoCallBack) {}
void OnError(const std::string& directory, const std::string& message) {
    gErrors.emplace_back(directory, message);
}
void OnArmed(const std::string& directory) {
    gArmed.push_back(directory);
}

bool Pump(const std::function<bool()>& pred) {
    return waitUntil(pred, std::chrono::seconds(20), [] { CheckSynchronize(); });
}

class DeadWatchTest : public ChangeBackendTest<> {
  protected:
    void SetUp() override {
        ChangeBackendTest::SetUp();
        if (!IsSkipped())
            dying_ = std::make_unique<DyingDescriptor>();
    }
    void TearDown() override {
        // The watcher and its reader are gone before the real calls come back.
        Pump([] { return !Watcher || Watcher->Ended(); });
        dying_.reset();
        gErrors.clear();
        gArmed.clear();
        ChangeBackendTest::TearDown();
    }
    TempDir temp_;
    std::unique_ptr<DyingDescriptor> dying_;
};

TEST_P(DeadWatchTest, AWatchThatTheSystemEndsForGoodEndsTheWatcherWithTheReason) {
    StartWatch(temp_.dir(), FILE_NOTIFY_CHANGE_LAST_WRITE, true, &Ignore, {OnError, OnArmed});
    ASSERT_TRUE(Pump([] { return !gArmed.empty(); }));
    dying_->KillAtNextRead();
    writeFile(temp_.path() / "wake.txt", "x");
    ASSERT_TRUE(Pump([] { return !gErrors.empty(); })) << "the watcher waited on, watching nothing";
    EXPECT_EQ(gErrors[0].first, gArmed[0]);
    EXPECT_EQ(gErrors[0].second, SysErrorMessage(ERROR_TOO_MANY_OPEN_FILES));
    EXPECT_TRUE(Pump([] { return !Watcher->Alive(); })) << "the watcher did not end";
    StopWatch();
}

INSTANTIATE_TEST_SUITE_P(Backends, DeadWatchTest, AllChangeBackends(), ChangeBackendRowName);

} // namespace
