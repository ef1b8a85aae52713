// A folder for the tests that stop the Agenda tool from outside while it
// writes: exports of thousands of groups, each with the import file of an
// earlier run, and the check that each import file is then the earlier one
// or the complete new one.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace test_support {

// Enough groups that the writing pass lasts, each file made durable on its own.
inline constexpr int STOP_GROUPS = 3000;
inline constexpr auto STOP_PATIENCE = std::chrono::seconds(60);

// Per group an export and the import file of an earlier run.
void write_stop_corpus(const TempDir& dir, int groups);

// Each import file is the earlier one or the new one; counts the new ones.
::testing::AssertionResult each_import_file_earlier_or_new(const TempDir& dir, int groups,
                                                           int& replaced);

}  // namespace test_support
