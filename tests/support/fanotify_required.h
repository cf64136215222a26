// Whether a fanotify row that cannot run may skip. Where the run is meant to cover both
// backends (the full test command sets NOLVAR_REQUIRE_FANOTIFY=1 when the process may mark a
// filesystem on a kernel that can), a skip would let one backend go untested while the run
// looks green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace testing_support {

/// Records a fatal failure naming reason when NOLVAR_REQUIRE_FANOTIFY=1; does nothing
/// otherwise. The caller skips the row after it: a failed case stays failed when it skips, and
/// a fatal failure in SetUp keeps the test's body from running.
inline void FailWhereFanotifyIsRequired(const std::string& reason) {
    const char* required = std::getenv("NOLVAR_REQUIRE_FANOTIFY");
    if (required && std::string_view(required) == "1")
        GTEST_FAIL() << "the fanotify row cannot run, and NOLVAR_REQUIRE_FANOTIFY=1: " << reason;
}

} // namespace testing_support
