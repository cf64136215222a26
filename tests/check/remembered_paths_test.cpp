// The bounded memory of printed and vanished paths that a folder rename is followed with.
#include "check/remembered_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Paths = std::vector<std::string>;

// Past the limit the path remembered longest ago goes; a path remembered again counts from
// then, also after it was forgotten in between, and a folder's prefix never takes a sibling
// whose name only begins the same.
TEST(RememberedPaths, KeepsTheNewestAndFindsWhatLiesBelowAFolder) {
    RememberedPaths paths(3);
    paths.Remember("/w/a/1");
    paths.Remember("/w/a/2");
    paths.Forget("/w/a/1");
    paths.Remember("/w/a/1"); // newest now, though its first entry is still the oldest
    paths.Remember("/w/ab/3");
    EXPECT_EQ(paths.Below("/w/a/"), (Paths{"/w/a/1", "/w/a/2"}));
    paths.Remember("/w/b/4"); // one too many: /w/a/2 is the one remembered longest ago
    EXPECT_EQ(paths.Size(), 3u);
    EXPECT_EQ(paths.Below("/w/a/"), (Paths{"/w/a/1"}));
    EXPECT_EQ(paths.Below("/w/"), (Paths{"/w/a/1", "/w/ab/3", "/w/b/4"}));
    paths.Remember("/w/ab/3"); // again: now newer than /w/a/1
    paths.Remember("/w/c/5");
    EXPECT_EQ(paths.Below("/w/"), (Paths{"/w/ab/3", "/w/b/4", "/w/c/5"}));
}

// However many paths come and go, it holds no more than its limit.
TEST(RememberedPaths, StaysBoundedUnderChurn) {
    RememberedPaths paths(100);
    for (int i = 0; i < 100000; ++i) {
        paths.Remember("/w/" + std::to_string(i % 250));
        if (i % 3 == 0)
            paths.Forget("/w/" + std::to_string((i * 7) % 250));
    }
    EXPECT_LE(paths.Size(), 100u);
}

} // namespace
