#include "common/system/gathered_output.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace common::system {
namespace {

using Kind = GatheredOutput::Kind;

// A stream over a file, and what has reached the file.
struct Stream {
  test_support::TempDir dir;
  std::filesystem::path path = dir / "out";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::fopen(path.string().c_str(), "wb"),
                                                       &std::fclose};

  std::string text() const { return test_support::read_file(path); }
};

TEST(GatheredOutput, WritesBlocksWhenFullOrAskedAndTheRestAtTheEnd) {
  Stream stream;
  {
    GatheredOutput output(stream.file.get(), Kind::Blocks);
    ASSERT_TRUE(output.add("one\n"));
    ASSERT_TRUE(output.add("two\n"));
    EXPECT_EQ(stream.text(), "");
    ASSERT_TRUE(output.write_out());
    EXPECT_EQ(stream.text(), "one\ntwo\n");

    const std::string block(GatheredOutput::BLOCK_SIZE - 1, 'x');
    ASSERT_TRUE(output.add(block));
    EXPECT_EQ(stream.text(), "one\ntwo\n");
    ASSERT_TRUE(output.add("\n"));  // the block is full
    EXPECT_EQ(stream.text(), "one\ntwo\n" + block + "\n");
    ASSERT_TRUE(output.add("three\n"));
  }
  EXPECT_TRUE(stream.text().ends_with("x\nthree\n"));
}

// A terminal shows what was gathered a moment later without being asked, in
// the order it came.
TEST(GatheredOutput, WritesToATerminalSoonWithoutBeingAsked) {
  Stream stream;
  GatheredOutput output(stream.file.get(), Kind::Terminal);
  ASSERT_TRUE(output.add("one\n"));
  ASSERT_TRUE(output.add("two\n"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stream.text().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(GatheredOutput::TERMINAL_DELAY / 4);
  }
  EXPECT_EQ(stream.text(), "one\ntwo\n");
  ASSERT_TRUE(output.add("three\n"));
  ASSERT_TRUE(output.write_out());
  EXPECT_EQ(stream.text(), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace common::system
