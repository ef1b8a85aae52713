#include "common/pipeline/read_ahead.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "support/temp_dir.h"
#include "support/test_disk.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;
using common::system::patient_disk;
using test_support::read_file;
using test_support::ScopedWorkingDir;
using test_support::TempDir;
using test_support::write_file;

constexpr std::array<std::string_view, 1> CSV{".csv"};

// Files read and prepared into nothing: the tests watch reading alone.
using Reading = ReadAhead<std::monostate>;
std::monostate prepare_nothing(const WalkItem&, const FileBytes&) { return {}; }

// More files than are held ahead, in nested folders, two of them larger than
// the byte cap, and one empty.
struct ExportTree {
  TempDir dir;
  ScopedWorkingDir cwd{dir.path()};

  ExportTree() {
    for (std::size_t i = 0; i < 2 * Reading::MAX_FILES; ++i) {
      write_file(dir / ("KW" + std::to_string(i % 5)) / ("Export_" + std::to_string(i) + ".csv"),
                 std::to_string(i) + ";U;;;8\r\n");
    }
    write_file(dir / "KW1" / "Lauf_1" / "big_1.csv", std::string(Reading::MAX_BYTES + 1, '1'));
    write_file(dir / "KW3" / "big_2.csv", std::string(Reading::MAX_BYTES, '2'));
    write_file(dir / "empty.csv", "");
  }
};

// Prepared into a value that can only be moved, made on the reading threads.
std::unique_ptr<std::string> prepare_name(const WalkItem& candidate, const FileBytes&) {
  return std::make_unique<std::string>(candidate.name);
}

TEST(ReadAhead, GivesEveryCandidateInWalkOrderWithItsBytes) {
  ExportTree tree;
  std::vector<fs::path> walk_order;
  auto walk = walk_dir(CSV);
  ASSERT_TRUE(walk);
  while (auto candidate = walk->next()) walk_order.push_back(candidate->path);

  auto files = walk_dir(CSV);
  ASSERT_TRUE(files);
  ReadAhead<std::unique_ptr<std::string>> read_ahead(std::move(*files), patient_disk(),
                                                     prepare_name);
  std::vector<fs::path> read_order;
  while (auto file = read_ahead.next()) {
    read_order.push_back(file->candidate.path);
    ASSERT_TRUE(file->content) << file->candidate.path;
    ASSERT_EQ(*file->content, read_file(file->candidate.path)) << file->candidate.path;
    // What prepare made of a file comes with that file.
    ASSERT_TRUE(file->prepared) << file->candidate.path;
    ASSERT_EQ(*file->prepared, file->candidate.name);
  }
  EXPECT_EQ(read_order, walk_order);
  EXPECT_FALSE(read_ahead.next());
  EXPECT_FALSE(read_ahead.failure());
}

// Prepared into a view of the bytes read, as the formats prepare their
// records.
std::string_view prepare_view(const WalkItem&, const FileBytes& content) {
  return content ? std::string_view(*content) : std::string_view();
}

// The exports of the tree are shorter than a string holds in itself: moved
// with their file, their bytes must stay where prepare saw them.
TEST(ReadAhead, WhatPrepareSawOfAFileStaysItsBytesHowEverShort) {
  ExportTree tree;
  auto files = walk_dir(CSV);
  ASSERT_TRUE(files);
  ReadAhead<std::string_view> read_ahead(std::move(*files), patient_disk(), prepare_view);
  while (auto file = read_ahead.next()) {
    if (!file->content) continue;
    EXPECT_EQ(file->prepared.data(), file->content->data()) << file->candidate.path;
    EXPECT_EQ(file->prepared.size(), file->content->size()) << file->candidate.path;
  }
}

std::vector<fs::path> walk_order() {
  std::vector<fs::path> order;
  auto walk = walk_dir(CSV);
  while (auto candidate = walk->next()) order.push_back(candidate->path);
  return order;
}

// Prepared as what the read gave: the bytes, or the failure's display.
// Preparing "hungry.csv" takes more memory than there is, and preparing
// "faulty.csv" meets a fault of the program.
std::string prepare_outcome(const WalkItem& candidate, const FileBytes& content) {
  if (content && candidate.name == "hungry.csv") throw std::bad_alloc();
  if (content && candidate.name == "faulty.csv") throw std::logic_error("slots overrun");
  return content ? *content : "failed: " + content.error().display();
}

TEST(ReadAhead, AFileThatDoesNotFitInMemoryComesWithThatFailureInItsPlace) {
  ExportTree tree;
  write_file(tree.dir / "KW2" / "hungry.csv", "4711;U;;;8\r\n");
  const std::vector<fs::path> order = walk_order();
  auto walk = walk_dir(CSV);
  ASSERT_TRUE(walk);
  ReadAhead<std::string> read_ahead(std::move(*walk), patient_disk(), prepare_outcome);
  std::vector<fs::path> read_order;
  while (auto file = read_ahead.next()) {
    read_order.push_back(file->candidate.path);
    if (file->candidate.name == "hungry.csv") {
      ASSERT_FALSE(file->content);
      EXPECT_TRUE(is_out_of_memory(file->content.error()));
      EXPECT_EQ(file->prepared, "failed: not enough memory");
    } else {
      ASSERT_TRUE(file->content) << file->candidate.path;
      EXPECT_EQ(file->prepared, *file->content);
    }
  }
  EXPECT_EQ(read_order, order);
  EXPECT_FALSE(read_ahead.failure());
}

// Whichever thread meets it, the parser's or a reader's: reading ends, the
// files handed out are those before it in walk order, and the exception
// comes to the parser as a value.
TEST(ReadAhead, AnyOtherExceptionEndsReadingAndIsKept) {
  ExportTree tree;
  write_file(tree.dir / "KW2" / "faulty.csv", "4711;U;;;8\r\n");
  const std::vector<fs::path> order = walk_order();
  auto walk = walk_dir(CSV);
  ASSERT_TRUE(walk);
  ReadAhead<std::string> read_ahead(std::move(*walk), patient_disk(), prepare_outcome);
  std::vector<fs::path> read_order;
  while (auto file = read_ahead.next()) read_order.push_back(file->candidate.path);
  EXPECT_FALSE(read_ahead.next());
  const auto faulty = std::find_if(order.begin(), order.end(), [](const fs::path& path) {
    return path.filename() == "faulty.csv";
  });
  ASSERT_NE(faulty, order.end());
  ASSERT_LE(read_order.size(), static_cast<std::size_t>(faulty - order.begin()));
  EXPECT_TRUE(std::equal(read_order.begin(), read_order.end(), order.begin()));
  const std::exception_ptr failure = read_ahead.failure();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "slots overrun");
  }
}

// A disk whose reads give made-up bytes of one size and are counted; the
// read of one file waits until the test lets it go.
class GatedDisk final : public test_support::TestDisk {
 public:
  GatedDisk(fs::path held, std::size_t file_size) : held_(std::move(held)), size_(file_size) {}

  std::expected<system::FileRead, system::IoError> read_file(const fs::path& path,
                                                             std::string& buffer) override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    if (path == held_) changed_.wait_for(lock, PATIENCE, [this] { return released_; });
    ++finished_;
    changed_.notify_all();
    buffer.assign(size_, 'x');
    return system::FileRead{};
  }

  // Waits until `done(started, finished)` holds; false when it never does.
  template <typename Done>
  bool wait_until(Done done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, PATIENCE, [&] { return done(started_, finished_); });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::size_t started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  // Long enough for a slow machine; only a broken reader waits this long.
  static constexpr std::chrono::seconds PATIENCE{60};

  const fs::path held_;
  const std::size_t size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t started_ = 0;
  std::size_t finished_ = 0;
  bool released_ = false;
};

fs::path first_candidate() {
  auto walk = walk_dir(CSV);
  return walk->next()->path;
}

std::size_t take_all(Reading& read_ahead) {
  std::size_t taken = 0;
  while (read_ahead.next()) ++taken;
  return taken;
}

TEST(ReadAhead, ReadsTheFilesBehindOneThatWaitsUpToTheFileCap) {
  ExportTree tree;
  GatedDisk disk(first_candidate(), 10);
  auto walk = walk_dir(CSV);
  ASSERT_TRUE(walk);
  Reading read_ahead(std::move(*walk), disk.patient(), prepare_nothing);
  // The parser waits for the first file, held back; every other file found
  // is read meanwhile, up to the cap, and no more.
  auto taken = std::async(std::launch::async, [&] { return take_all(read_ahead); });
  const bool quiet = disk.wait_until([](std::size_t started, std::size_t finished) {
    return started > Reading::MAX_FILES ||
           (started == Reading::MAX_FILES && finished == started - 1);
  });
  EXPECT_TRUE(quiet) << "reading stopped at " << disk.started() << " files";
  EXPECT_EQ(disk.started(), Reading::MAX_FILES);
  disk.release();
  EXPECT_EQ(taken.get(), 2 * Reading::MAX_FILES + 3);
}

TEST(ReadAhead, StartsNoReadOnceTheFilesReadHoldTheByteCap) {
  ExportTree tree;
  constexpr std::size_t SIZE = Reading::MAX_BYTES / 8;
  // Reads start while less than the cap is held: the first file, held back,
  // then at most 7 files read and READERS - 1 others in flight.
  constexpr std::size_t MOST_STARTED = Reading::MAX_BYTES / SIZE + Reading::READERS - 1;
  GatedDisk disk(first_candidate(), SIZE);
  auto walk = walk_dir(CSV);
  ASSERT_TRUE(walk);
  Reading read_ahead(std::move(*walk), disk.patient(), prepare_nothing);
  auto taken = std::async(std::launch::async, [&] { return take_all(read_ahead); });
  const bool quiet = disk.wait_until([](std::size_t started, std::size_t finished) {
    return started > MOST_STARTED ||
           (finished * SIZE >= Reading::MAX_BYTES && finished == started - 1);
  });
  EXPECT_TRUE(quiet) << "reading stopped at " << disk.started() << " files";
  // Reading that ignored the cap would go on from here; the pause gives it
  // the time to show. Reading that keeps the cap passes whatever the timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(disk.started(), MOST_STARTED);
  disk.release();
  EXPECT_EQ(taken.get(), 2 * Reading::MAX_FILES + 3);
}

TEST(ReadAhead, StopsReadingWhenLeftBeforeTheLastFile) {
  auto tree = std::make_unique<ExportTree>();
  auto files = walk_dir(CSV);
  ASSERT_TRUE(files);
  auto read_ahead = std::make_unique<Reading>(std::move(*files), patient_disk(), prepare_nothing);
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
