#include "common/text/lines.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace common::text {
namespace {

TEST(ForEachLine, EndsLinesAtLineFeedsAndCountsAnOpenLastLine) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n\n", {"", ""}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r", {"a", "\r"}},
      {"a\r\nb\r\n", {"a", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for_each_line(c.text, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(TakeLine, TakesOneLineAndLeavesTheRest) {
  std::string_view text = "a\r\nb\nc\r";
  EXPECT_EQ(take_line(text), "a");
  EXPECT_EQ(text, "b\nc\r");
  EXPECT_EQ(take_line(text), "b");
  EXPECT_EQ(take_line(text), "c\r");
  EXPECT_TRUE(text.empty());
}

TEST(CountLineFeeds, CountsLineFeedBytesOnly) {
  const struct {
    std::string text;
    std::size_t line_feeds;
  } cases[] = {
      {"", 0}, {"a", 0}, {"a\n", 1}, {"\n\n", 2}, {"a\nb", 1}, {"a\r\n\r", 1}, {"a\r\nb\r\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_line_feeds(c.text), c.line_feeds) << c.text;
}

}  // namespace
}  // namespace common::text
