// The part of a reading pass's log that one file brought.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The lines of `log` from "Reading file {name}" up to the next file.
inline std::vector<std::string> block_of(const std::vector<std::string>& log,
                                         std::string_view name) {
  std::vector<std::string> block;
  bool in = false;
  for (const auto& line : log) {
    if (line.starts_with("Reading file") || line.starts_with("Reading files finished")) {
      in = line == "Reading file " + std::string(name);
    }
    if (in) block.push_back(line);
  }
  return block;
}

}  // namespace test_support
