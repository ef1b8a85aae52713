// Which file stands at a name: the system's number for it (an inode on POSIX
// systems, a file index on Windows), so that a test sees a name's file
// replaced by a rename whatever it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace test_support {

// The number of the file at `path` itself, or nothing when none is there.
std::optional<std::uint64_t> file_identity(const std::filesystem::path& path);

}  // namespace test_support
