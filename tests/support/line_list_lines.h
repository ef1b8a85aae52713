// A group's lines as tests compare them: each without its CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pipeline/line_list.h"

namespace test_support {

// The lines of `list` in order, each without the CR LF it is stored with. A
// line holds no line feed, so each one ends at the next.
inline std::vector<std::string> lines_of(const common::pipeline::LineList& list) {
  std::string written;
  for (const std::string_view block : list.blocks()) written += block;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < written.size();) {
    const std::size_t end = written.find('\n', start);
    lines.push_back(written.substr(start, end - 1 - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace test_support
