// The live tests of the change layer run once per backend: a table of rows, each forcing its
// backend for the test, and a fanotify row skipped with the reason where it cannot run.
#pragma once

#include "platform/posix/changes/change_backend.h"
#include "tests/support/fanotify_required.h"

#include <gtest/gtest.h>

#include <string>

/// Both backends, inotify first.
testing::internal::ParamGenerator<nolvar::win32::ChangeBackend> AllChangeBackends();
/// The row's name: "inotify" or "fanotify".
std::string ChangeBackendRowName(const testing::TestParamInfo<nolvar::win32::ChangeBackend>& row);

/// Why this process cannot run the fanotify row on the temporary folders, or "" when it can.
std::string FanotifySkipReason();

/// Forces the backend of the row for the test and gives the choice back after it; a fanotify
/// row is skipped (GTEST_SKIP in SetUp) where it cannot run, and fails as well when
/// NOLVAR_REQUIRE_FANOTIFY=1. A fixture that derives from it calls SetUp first and returns
/// when IsSkipped() or HasFatalFailure().
template <class Param = nolvar::win32::ChangeBackend>
class ChangeBackendTest : public testing::TestWithParam<Param> {
  protected:
    static nolvar::win32::ChangeBackend BackendOf(nolvar::win32::ChangeBackend backend) {
        return backend;
    }
    template <class Tuple> static nolvar::win32::ChangeBackend BackendOf(const Tuple& row) {
        return std::get<nolvar::win32::ChangeBackend>(row);
    }
    nolvar::win32::ChangeBackend Backend() const { return BackendOf(this->GetParam()); }

    void SetUp() override {
        if (Backend() == nolvar::win32::ChangeBackend::Fanotify) {
            const std::string reason = FanotifySkipReason();
            if (!reason.empty()) {
                testing_support::FailWhereFanotifyIsRequired(reason);
                GTEST_SKIP() << "fanotify row: " << reason;
            }
        }
        nolvar::win32::ForceChangeBackend(Backend());
    }
    void TearDown() override { nolvar::win32::ForceChangeBackend(std::nullopt); }
};
