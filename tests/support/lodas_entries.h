// The entries of LODAS files taken together, for tests and fuzz targets that
// check a group's count and its merged file against its files one by one.
#pragma once

#include <cstddef>
#include <vector>

#include "common/formats/datev_lodas_internal.h"

namespace test_support {

// The entries of `files`: those of each (datev_lodas::count_entries), added up.
inline std::size_t count_entries(
    const std::vector<common::formats::datev_lodas::ParsedFile>& files) {
  std::size_t count = 0;
  for (const auto& file : files) count += common::formats::datev_lodas::count_entries(file);
  return count;
}

}  // namespace test_support
