#include "common/pipeline/read_ahead.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedWorkingDir;
using test_support::TempDir;
using test_support::write_file;

constexpr std::array<std::string_view, 1> CSV{".csv"};

// More files than are held ahead, in nested folders, two of them larger than
// the byte cap, and one empty.
struct ExportTree {
  TempDir dir;
  ScopedWorkingDir cwd{dir.path()};

  ExportTree() {
    for (std::size_t i = 0; i < 2 * ReadAhead::MAX_FILES; ++i) {
      write_file(dir / ("KW" + std::to_string(i % 5)) / ("Export_" + std::to_string(i) + ".csv"),
                 std::to_string(i) + ";U;;;8\r\n");
    }
    write_file(dir / "KW1" / "Lauf_1" / "big_1.csv", std::string(ReadAhead::MAX_BYTES + 1, '1'));
    write_file(dir / "KW3" / "big_2.csv", std::string(ReadAhead::MAX_BYTES, '2'));
    write_file(dir / "empty.csv", "");
  }
};

TEST(ReadAhead, GivesEveryCandidateInWalkOrderWithItsBytes) {
  ExportTree tree;
  std::vector<fs::path> walk_order;
  auto walk = walk_dir(CSV);
  ASSERT_TRUE(walk);
  while (auto candidate = walk->next()) walk_order.push_back(candidate->path);

  auto files = walk_dir(CSV);
  ASSERT_TRUE(files);
  ReadAhead read_ahead(std::move(*files));
  std::vector<fs::path> read_order;
  while (auto file = read_ahead.next()) {
    read_order.push_back(file->candidate.path);
    ASSERT_TRUE(file->content) << file->candidate.path;
    ASSERT_EQ(*file->content, read_file(file->candidate.path)) << file->candidate.path;
  }
  EXPECT_EQ(read_order, walk_order);
  EXPECT_FALSE(read_ahead.next());
}

TEST(ReadAhead, StopsReadingWhenLeftBeforeTheLastFile) {
  ExportTree tree;
  auto files = walk_dir(CSV);
  ASSERT_TRUE(files);
  ReadAhead read_ahead(std::move(*files));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(read_ahead.next());
  // Going out of scope here must not wait for the rest of the tree.
}

}  // namespace
}  // namespace common::formats
