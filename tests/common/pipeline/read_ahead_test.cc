#include "common/pipeline/read_ahead.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace common::pipeline {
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
  auto tree = std::make_unique<ExportTree>();
  auto files = walk_dir(CSV);
  ASSERT_TRUE(files);
  auto read_ahead = std::make_unique<ReadAhead>(std::move(*files));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(read_ahead->next());
  // The reader fills its room and then waits for more; leaving must wake and
  // stop it. The pause lets it get there (on a slow machine the test may
  // meet it still reading, which it must stop as well). Left on a thread of
  // its own, so that a reader that never stops fails the test instead of
  // hanging it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::promise<void> left;
  auto done = left.get_future();
  std::thread([read_ahead = std::move(read_ahead), left = std::move(left)]() mutable {
    read_ahead.reset();
    left.set_value();
  }).detach();
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    (void)tree.release();  // the reader may still use it
    FAIL() << "the reading thread did not stop";
  }
}

}  // namespace
}  // namespace common::pipeline
