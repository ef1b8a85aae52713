// One output file replaced on its own, for tests of FileReplacer.
#pragma once

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "common/system/io_error.h"
#include "common/system/patient_disk.h"

namespace test_support {

// Replaces one file: `parts` one after the other, staged, committed and the
// folder synced.
std::expected<void, common::system::IoError> replace_file(
    const std::filesystem::path& target, std::initializer_list<std::string_view> parts,
    common::system::PatientDisk& disk = common::system::patient_disk());

}  // namespace test_support
