#include "common/system/gathered_output.h"

#include <system_error>

#include "common/system/console.h"

namespace common::system {

GatheredOutput::GatheredOutput(std::FILE* stream)
    : GatheredOutput(stream, console::is_terminal(stream) ? Kind::Terminal : Kind::Blocks) {}

GatheredOutput::GatheredOutput(std::FILE* stream, Kind kind) : stream_(stream), kind_(kind) {}

GatheredOutput::~GatheredOutput() {
  std::thread writer;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    writer = std::move(writer_);
  }
  wakeup_.notify_one();
  if (writer.joinable()) writer.join();
  (void)write_out();
}

std::expected<void, IoError> GatheredOutput::add(std::string_view text) {
  MutexLock lock(mutex_);
  if (failure_) {
    const IoError failure = *failure_;
    failure_.reset();
    return std::unexpected(failure);
  }
  if (kind_ == Kind::Terminal && gathered_.empty() && !stopping_ && !no_writer_) {
    oldest_ = std::chrono::steady_clock::now();
    start_or_wake_writer();
  }
  gathered_.append(text);
  // A terminal without its writer (no thread could be started, or the
  // output is going away) gets each text at once.
  if (gathered_.size() >= BLOCK_SIZE || (kind_ == Kind::Terminal && !writer_.joinable())) {
    return write_gathered();
  }
  return {};
}

void GatheredOutput::start_or_wake_writer() {
  if (writer_.joinable()) {
    wakeup_.notify_one();
    return;
  }
  try {
    writer_ = std::thread([this] { write_when_due(); });
  } catch (const std::system_error&) {
    // Left without a writer: see add().
    no_writer_ = true;
  }
}

std::expected<void, IoError> GatheredOutput::write_out() {
  MutexLock lock(mutex_);
  auto written = write_gathered();
  if (written && failure_) written = std::unexpected(*failure_);
  failure_.reset();
  return written;
}

std::expected<void, IoError> GatheredOutput::write_gathered() {
  if (gathered_.empty()) return {};
  // Written under the lock, so that blocks keep their order; what failed is
  // dropped, as a line that failed to be written always was.
  auto written = console::write_text(stream_, gathered_);
  gathered_.clear();
  return written;
}

void GatheredOutput::write_when_due() {
  MutexLock lock(mutex_);
  while (!stopping_) {
    if (gathered_.empty()) {
      lock.wait(wakeup_);
      continue;
    }
    const auto due = oldest_ + TERMINAL_DELAY;
    const auto now = std::chrono::steady_clock::now();
    if (now < due) {
      lock.wait_for(wakeup_, std::chrono::duration_cast<std::chrono::microseconds>(due - now));
      continue;
    }
    if (auto written = write_gathered(); !written && !failure_) failure_ = written.error();
  }
}

GatheredOutput& standard_output() {
  // Never destroyed: a thread may still log while the process ends, and the
  // run writes it out itself before it ends.
  static auto* const output = new GatheredOutput(stdout);
  return *output;
}

std::expected<void, IoError> write_to_standard_error(std::string_view text) {
  // Standard output that cannot be written must not keep the report back;
  // its failure is the log's to report.
  (void)standard_output().write_out();
  return console::write_text(stderr, text);
}

}  // namespace common::system
