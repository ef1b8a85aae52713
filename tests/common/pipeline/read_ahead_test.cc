#include "common/pipeline/read_ahead.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "support/memory_disk.h"
#include "support/test_disk.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 1> CSV{".csv"};

// Files read and prepared into nothing: the tests watch reading alone.
using Reading = ReadAhead<std::monostate>;
std::monostate prepare_nothing(const WalkItem&, const FileBytes&) { return {}; }

// More files than are held ahead, in nested folders, two of them larger than
// the byte cap, and one empty.
struct ExportTree {
  test_support::MemoryDisk disk;

  ExportTree() {
    for (std::size_t i = 0; i < 2 * Reading::MAX_FILES; ++i) {
      disk.files[fs::path("/KW" + std::to_string(i % 5)) /
                 ("Export_" + std::to_string(i) + ".csv")] = std::to_string(i) + ";U;;;8\r\n";
    }
    disk.files["/KW1/Lauf_1/big_1.csv"] = std::string(Reading::MAX_BYTES + 1, '1');
    disk.files["/KW3/big_2.csv"] = std::string(Reading::MAX_BYTES, '2');
    disk.files["/empty.csv"] = "";
  }

  DirWalk walk() {
    auto walk = walk_dir(CSV, disk.patient());
    EXPECT_TRUE(walk);
    return std::move(*walk);
  }
  // The candidates in walk order.
  std::vector<fs::path> walk_order() {
    std::vector<fs::path> order;
    DirWalk candidates = walk();
    while (auto candidate = candidates.next()) order.push_back(candidate->path);
    return order;
  }
};

// Prepared into a value that can only be moved, made on the reading threads.
std::unique_ptr<std::string> prepare_name(const WalkItem& candidate, const FileBytes&) {
  return std::make_unique<std::string>(candidate.name);
}

TEST(ReadAhead, GivesEveryCandidateInWalkOrderWithItsBytes) {
  ExportTree tree;
  const std::vector<fs::path> walk_order = tree.walk_order();
  ReadAhead<std::unique_ptr<std::string>> read_ahead(tree.walk(), tree.disk.patient(),
                                                     prepare_name);
  std::vector<fs::path> read_order;
  while (auto file = read_ahead.next()) {
    read_order.push_back(file->candidate.path);
    ASSERT_TRUE(file->content) << file->candidate.path;
    ASSERT_EQ(*file->content, tree.disk.files.at(file->candidate.path)) << file->candidate.path;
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
  ReadAhead<std::string_view> read_ahead(tree.walk(), tree.disk.patient(), prepare_view);
  while (auto file = read_ahead.next()) {
    if (!file->content) continue;
    EXPECT_EQ(file->prepared.data(), file->content->data()) << file->candidate.path;
    EXPECT_EQ(file->prepared.size(), file->content->size()) << file->candidate.path;
  }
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
  tree.disk.files["/KW2/hungry.csv"] = "4711;U;;;8\r\n";
  const std::vector<fs::path> order = tree.walk_order();
  ReadAhead<std::string> read_ahead(tree.walk(), tree.disk.patient(), prepare_outcome);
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
  tree.disk.files["/KW2/faulty.csv"] = "4711;U;;;8\r\n";
  const std::vector<fs::path> order = tree.walk_order();
  ReadAhead<std::string> read_ahead(tree.walk(), tree.disk.patient(), prepare_outcome);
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

// A disk that counts its reads, by file and in bytes, and whose reads give
// the file's own bytes or made-up bytes of one size; the read of one file
// waits until the test lets it go.
class GatedDisk final : public test_support::TestDisk {
 public:
  GatedDisk(common::system::Disk& disk, fs::path held, std::optional<std::size_t> file_size)
      : TestDisk(disk), held_(std::move(held)), size_(file_size) {}

  std::expected<system::FileRead, system::IoError> read_file(const fs::path& path,
                                                             std::string& buffer) override {
    {
      std::unique_lock lock(mutex_);
      ++started_;
      ++reads_[path];
      changed_.notify_all();
      if (path == held_) changed_.wait_for(lock, PATIENCE, [this] { return released_; });
    }
    auto read = TestDisk::read_file(path, buffer);
    if (size_) buffer.assign(*size_, 'x');
    std::lock_guard lock(mutex_);
    ++finished_;
    bytes_ += buffer.size();
    changed_.notify_all();
    return read;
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
  // The bytes of the reads finished so far.
  std::size_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  // How often each file was read.
  std::map<fs::path, std::size_t> reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  // Long enough for a slow machine; only a broken reader waits this long.
  static constexpr std::chrono::seconds PATIENCE{60};

  const fs::path held_;
  const std::optional<std::size_t> size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t started_ = 0;
  std::size_t finished_ = 0;
  std::size_t bytes_ = 0;
  std::map<fs::path, std::size_t> reads_;
  bool released_ = false;
};

// Takes every file and checks that each candidate came once, in walk order,
// and was read exactly once.
void expect_each_read_once_in_walk_order(Reading& read_ahead, GatedDisk& disk,
                                         const std::vector<fs::path>& walk_order) {
  std::vector<fs::path> taken;
  while (auto file = read_ahead.next()) taken.push_back(file->candidate.path);
  EXPECT_EQ(taken, walk_order);
  std::map<fs::path, std::size_t> once;
  for (const fs::path& path : walk_order) once[path] = 1;
  EXPECT_EQ(disk.reads(), once);
  EXPECT_FALSE(read_ahead.failure());
}

// A file that takes long to read delays only itself: the files behind it are
// read meanwhile, as many as are found ahead at most, and no more; once it
// comes, every file comes once, in walk order.
TEST(ReadAhead, ReadsTheFilesBehindOneThatWaitsUpToTheFileCap) {
  ExportTree tree;
  const std::vector<fs::path> order = tree.walk_order();
  GatedDisk disk(tree.disk, order.front(), 10);
  Reading read_ahead(tree.walk(), disk.patient(), prepare_nothing);
  auto taken = std::async(std::launch::async,
                          [&] { expect_each_read_once_in_walk_order(read_ahead, disk, order); });
  const bool read_behind = disk.wait_until(
      [](std::size_t, std::size_t finished) { return finished >= Reading::MAX_FILES - 1; });
  EXPECT_TRUE(read_behind) << "reading stopped at " << disk.started() << " files";
  // Reading that ignored the cap would go on from here; the pause gives it
  // the time to show. Reading that keeps the cap passes whatever the timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(disk.started(), Reading::MAX_FILES);
  disk.release();
  taken.get();
}

// Memory stays bounded however much there is to read: while the parser
// waits for one file, the files read ahead hold the byte cap, and at most one
// file more for each reading thread that met the cap a moment late; far
// less than the tree.
TEST(ReadAhead, HoldsNoMoreThanTheByteCapAheadOfAFileThatWaits) {
  ExportTree tree;
  constexpr std::size_t SIZE = Reading::MAX_BYTES / 8;
  constexpr std::size_t MOST_HELD = Reading::MAX_BYTES + Reading::READERS * SIZE;
  const std::vector<fs::path> order = tree.walk_order();
  ASSERT_GT(order.size() * SIZE, 4 * MOST_HELD);
  GatedDisk disk(tree.disk, order.front(), SIZE);
  Reading read_ahead(tree.walk(), disk.patient(), prepare_nothing);
  auto taken = std::async(std::launch::async,
                          [&] { expect_each_read_once_in_walk_order(read_ahead, disk, order); });
  const bool at_cap = disk.wait_until([](std::size_t started, std::size_t finished) {
    return finished * SIZE >= Reading::MAX_BYTES && finished + 1 == started;
  });
  EXPECT_TRUE(at_cap) << "reading stopped at " << disk.started() << " files";
  // As above: reading that ignored the cap would go on meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(disk.bytes(), MOST_HELD);
  disk.release();
  taken.get();
}

TEST(ReadAhead, StopsReadingWhenLeftBeforeTheLastFile) {
  auto tree = std::make_unique<ExportTree>();
  auto read_ahead = std::make_unique<Reading>(tree->walk(), tree->disk.patient(), prepare_nothing);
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
