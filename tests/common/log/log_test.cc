#include "common/log/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include "common/log/sink.h"
#include "common/system/gathered_output.h"
#include "common/system/io_error.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"
#include "support/run_tool.h"
#include "support/test_disk.h"

namespace common::log {
namespace {

TEST(LogLine, IsLocalTimeSpaceMessage) {
  std::tm tm{};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 10;
  tm.tm_mday = 2;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  const auto now = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  spdlog::memory_buf_t out;
  format_log_line(out, now, "Reading file Export_048274_11_2023.csv\nsecond line");
  EXPECT_EQ(fmt::to_string(out),
            "2023-11-02 07:05:09 Reading file Export_048274_11_2023.csv\nsecond line");
}

TEST(LogFileName, IsBaseNameDotSuffix) { EXPECT_EQ(log_file_name(), "log.txt"); }

// A logger over the real sink, with standard output replaced by a file and
// the log file on a disk in memory.
struct SinkFixture {
  test_support::MemoryDisk memory;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> console{std::tmpfile(), &std::fclose};
  system::GatheredOutput gathered{console.get()};
  std::filesystem::path log_path = "/log.txt";
  std::vector<std::string> notices;
  test_support::TestDisk disk{memory};
  spdlog::logger logger{"test",
                        std::make_shared<ConsoleAndFileSink>(gathered, log_path, disk.patient())};

  SinkFixture() {
    logger.set_level(spdlog::level::info);
    logger.set_error_handler([this](const std::string& notice) { notices.push_back(notice); });
  }

  // What the log file holds; nothing while there is none.
  std::string log_file() const {
    const auto file = memory.files.find(log_path);
    return file == memory.files.end() ? std::string() : file->second;
  }

  // What reached the console file so far.
  std::string console_text() {
    std::FILE* file = console.get();
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fseek(file, 0, SEEK_END);  // the sink's next block goes after it
    return text;
  }
};

TEST(LogSink, WritesTheSameLinesToConsoleAndFile) {
  SinkFixture f;
  f.logger.info("first");
  f.logger.debug("never shown");
  f.logger.warn("    second with \"quotes\"");
  f.logger.flush();
  const std::string console = f.console_text();
  EXPECT_EQ(console, f.log_file());
  ASSERT_EQ(std::count(console.begin(), console.end(), '\n'), 2);
  EXPECT_EQ(console.find('\r'), std::string::npos);
  EXPECT_NE(console.find(" first\n"), std::string::npos);
  EXPECT_TRUE(console.ends_with("     second with \"quotes\"\n"));
  EXPECT_TRUE(f.notices.empty());
}

TEST(LogSink, OpensTheFileWithTheFirstRecordAndReplacesAnOldLog) {
  SinkFixture f;
  f.memory.files[f.log_path] = "an earlier run's log, longer than this one\n";
  f.logger.flush();
  EXPECT_EQ(f.log_file(), "an earlier run's log, longer than this one\n");
  f.logger.info("new");
  f.logger.flush();
  EXPECT_TRUE(f.log_file().ends_with(" new\n"));
  EXPECT_EQ(f.log_file().size(), sizeof("2023-11-02 07:05:09 new\n") - 1);
}

TEST(LogSink, BuffersTheFileUntilFlushOrFull) {
  SinkFixture f;
  f.logger.info("buffered");
  EXPECT_EQ(f.log_file(), "");
  const std::string long_message(FILE_BUFFER_SIZE, 'x');
  f.logger.info("{}", long_message);  // does not fit: the buffer goes out first
  EXPECT_TRUE(f.log_file().ends_with(long_message + "\n"));
  f.logger.flush();
  EXPECT_EQ(f.console_text(), f.log_file());
}

// Standard output gets the lines in blocks: nothing of a short run until the
// flush, then every line in order, as the file has them.
TEST(LogSink, GathersTheConsoleUntilFlushOrABlockIsFull) {
  SinkFixture f;
  f.logger.info("first");
  f.logger.info("second");
  EXPECT_EQ(f.console_text(), "");
  f.logger.flush();
  EXPECT_EQ(test_support::log_messages(f.console_text()),
            (std::vector<std::string>{"first", "second"}));
  const std::string line(1000, 'y');
  for (std::size_t written = 0; written <= system::GatheredOutput::BLOCK_SIZE;
       written += line.size()) {
    f.logger.info("{}", line);
  }
  EXPECT_GE(f.console_text().size(), system::GatheredOutput::BLOCK_SIZE);
  EXPECT_TRUE(f.console_text().ends_with(line + "\n"));
}

// A log file that cannot be opened is reported once and given up: the run
// goes on with the console alone and does not try again at every record.
TEST(LogSink, KeepsTheConsoleAndReportsOnceWhenTheFileCannotBeOpened) {
  SinkFixture f;
  f.memory.files[f.log_path / "Export.csv"] = "";  // in a folder named log.txt
  f.logger.info("one");
  f.logger.info("two");
  f.logger.flush();
  const std::string console = f.console_text();
  EXPECT_NE(console.find(" one\n"), std::string::npos);
  EXPECT_NE(console.find(" two\n"), std::string::npos);
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_NE(f.notices[0].find("Failed to open log file"), std::string::npos);
  EXPECT_NE(f.notices[0].find(system::IoError::from_errno(EISDIR).display()), std::string::npos)
      << f.notices[0];
  // Not a failure that passes: reported at once, without a wait.
  EXPECT_EQ(f.disk.quick_patience().waits(), 0u);

  f.memory.files.clear();  // the file could be opened now
  f.logger.info("three");
  f.logger.flush();
  EXPECT_FALSE(f.memory.files.contains(f.log_path));
  EXPECT_EQ(f.notices.size(), 1u);
  EXPECT_NE(f.console_text().find(" three\n"), std::string::npos);
}

TEST(Logging, DropsRecordsBeforeSetUp) {
  set_active_logger(nullptr);
  EXPECT_EQ(active_logger(), nullptr);
  EXPECT_FALSE(info_enabled());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  info("dropped {}", 1);
  warn("dropped {}", 2);
  std::fflush(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

// Warnings and a log file that cannot be written are what keeps a
// double-click's window open; progress is not.
TEST(Logging, CountsWarningsAndLogFileFailuresAsProblems) {
  std::size_t before = problems_reported();
  {
    test_support::LogCapture log;
    info("progress");
    EXPECT_EQ(problems_reported(), before);
    warn("skipped");
    EXPECT_EQ(problems_reported(), before + 1);
  }

  test_support::MemoryDisk disk;
  disk.files["/log.txt/Export.csv"] = "";  // the log file cannot be opened
  before = problems_reported();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    auto logging = initialize_logger(disk.patient());
    ASSERT_TRUE(logging);
    info("progress");
    logging->flush();
  }
  set_active_logger(nullptr);
  spdlog::drop_all();  // the background flush must not go on with this log
  std::fflush(nullptr);
  (void)testing::internal::GetCapturedStdout();
  const std::string notices = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(notices.starts_with("Log error: ")) << notices;
  EXPECT_GT(problems_reported(), before);
}

}  // namespace
}  // namespace common::log
