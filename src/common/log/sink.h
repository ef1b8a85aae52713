// The log's output: each record is gathered for standard output first (see
// system/gathered_output.h: written in blocks, and on a terminal within a
// tenth of a second), then appended to the buffered log file. The file is opened with the
// first record (truncating the previous run's log). Opening it and writing
// to it go through a patient disk, which waits out a failure that passes; a
// failure that stays is reported once, and the run goes on with the console
// alone.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

#include "common/system/gathered_output.h"
#include "common/system/patient_disk.h"

namespace common::log {

inline constexpr std::size_t FILE_BUFFER_SIZE = 8192;

class ConsoleAndFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // `console` must outlive the sink.
  ConsoleAndFileSink(system::GatheredOutput& console, std::filesystem::path file_path,
                     system::PatientDisk& disk = system::patient_disk());

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void append_to_file(const spdlog::memory_buf_t& line);
  std::expected<void, system::IoError> write_buffer_out();
  std::expected<void, system::IoError> write_to_file(std::string_view bytes);
  // Gives the file up for the rest of the run; the error for the logger's
  // error handler, which reports it.
  spdlog::spdlog_ex give_up_file(std::string_view what, const system::IoError& error);

  system::GatheredOutput& console_;
  std::filesystem::path file_path_;
  system::PatientDisk& disk_;
  std::unique_ptr<system::Disk::File> file_;
  bool given_up_ = false;
  std::string buffer_;
};

}  // namespace common::log
