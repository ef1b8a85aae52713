#include "common/pipeline/line_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/line_list_lines.h"

namespace common::pipeline {
namespace {

TEST(LineList, KeepsEveryLineWithCrLfAcrossBlocks) {
  LineList list;
  std::vector<std::string> lines;
  std::string expected;
  // Short lines fill several blocks; a line longer than the largest block and
  // an empty line go in between.
  for (int i = 0; i < 100000; ++i) {
    std::string line = std::to_string(i) + ";U;01.11.2023;02.11.2023;16,0";
    if (i == 5000) line = std::string(3 << 20, 'x');
    if (i == 7000) line.clear();
    list.push_back(line);
    expected += line + "\r\n";
    lines.push_back(std::move(line));
  }
  EXPECT_EQ(list.size(), lines.size());

  std::string written;
  const auto blocks = list.blocks();
  for (const auto block : blocks) written += block;
  EXPECT_EQ(written, expected);
  EXPECT_LT(blocks.size(), 20u);

  EXPECT_EQ(test_support::lines_of(list), lines);
}

TEST(LineList, StartsEmpty) {
  const LineList list;
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.blocks().empty());
}

}  // namespace
}  // namespace common::pipeline
