// What a group's output file holds, as a format hands it to the writing pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common::pipeline {

// `head`, made for the file, then `body`, bytes the group keeps; and the
// number of entries its log line gives.
struct GroupOutput {
  std::string head;
  std::vector<std::string_view> body;
  std::size_t entries = 0;
};

}  // namespace common::pipeline
