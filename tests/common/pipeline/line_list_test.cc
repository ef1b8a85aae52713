#include "common/pipeline/line_list.h"

#include <cstdint>
#include <string>
#include <string_view>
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

// As a group of records, a list holds each line whole, with its CR LF, at
// the byte where it starts (a record holds no line feed): never a part of a
// line, never another line, never past its end.
TEST(LineList, HoldsEachLineWholeWhereItStarts) {
  LineList list;
  list.push_back("4711;U;06.11.2023;10.11.2023;8,0");  // bytes 0 to 34
  EXPECT_EQ(list.next_anchor(), 34u);
  list.append_crlf_lines("4712;K;;;8,0\r\n4713;U;;;4,0\r\n", 2);  // from 34, 14 bytes each
  EXPECT_EQ(list.next_anchor(), 62u);
  const struct {
    std::size_t anchor;
    std::uint64_t offset;
    std::string_view line;
    bool holds;
  } cases[] = {
      {0, 0, "4711;U;06.11.2023;10.11.2023;8,0", true},
      {34, 0, "4712;K;;;8,0", true},
      {34, 14, "4713;U;;;4,0", true},
      {0, 48, "4713;U;;;4,0", true},
      {0, 0, "4711;U;06.11.2023;10.11.2023;8", false},  // a part of the line
      {34, 14, "4712;K;;;8,0", false},                  // another line
      {62, 0, "", false},                               // past the end
      {34, 1000, "4713;U;;;4,0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.holds(c.anchor, c.offset, c.line), c.holds) << c.anchor << "+" << c.offset;
  }
}

TEST(LineList, StartsEmpty) {
  const LineList list;
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.blocks().empty());
}

}  // namespace
}  // namespace common::pipeline
