#include "support/recording_disk.h"

#include <string>

#include "common/system/files.h"
#include "common/system/paths.h"
#include "common/system/process.h"

namespace test_support {

namespace fs = std::filesystem;
using common::system::IoError;

namespace {

std::string shown(const fs::path& path) {
  std::string name = common::system::path_to_utf8(path.filename());
  const std::string pid = "." + std::to_string(common::system::process_id()) + ".tmp";
  if (name.ends_with(pid)) name.replace(name.size() - pid.size(), pid.size(), ".<pid>.tmp");
  return name;
}

class RecordingFile final : public common::system::Disk::File {
 public:
  RecordingFile(RecordingDisk& disk, std::unique_ptr<File> file, std::string name)
      : disk_(disk), file_(std::move(file)), name_(std::move(name)) {}

  std::expected<void, IoError> write_rest(std::string_view& bytes) override {
    if (auto error = disk_.record("write " + name_)) return std::unexpected(*error);
    return file_->write_rest(bytes);
  }
  void start_write_back() override {
    if (!disk_.record("start write-back " + name_)) file_->start_write_back();
  }
  std::expected<void, IoError> sync() override {
    if (auto error = disk_.record("sync " + name_)) return std::unexpected(*error);
    return file_->sync();
  }
  std::expected<void, IoError> close() override {
    if (auto error = disk_.record("close " + name_)) return std::unexpected(*error);
    return file_->close();
  }

 private:
  RecordingDisk& disk_;
  std::unique_ptr<File> file_;
  std::string name_;
};

}  // namespace

void RecordingDisk::fail_at(std::size_t index, IoError error) {
  fail_index_ = index;
  fail_error_ = std::move(error);
}

void RecordingDisk::fail(std::string operation, IoError error, std::size_t times) {
  failing_.push_back({std::move(operation), std::move(error), times});
}

std::optional<IoError> RecordingDisk::record(std::string operation) {
  const bool fails = fail_index_ == operations.size();
  for (auto& failing : failing_) {
    if (failing.operation == operation && failing.times > 0) {
      --failing.times;
      operations.push_back(std::move(operation));
      return failing.error;
    }
  }
  operations.push_back(std::move(operation));
  if (fails) return fail_error_;
  return std::nullopt;
}

std::expected<std::unique_ptr<common::system::Disk::File>, IoError> RecordingDisk::create_new(
    const fs::path& path) {
  if (auto error = record("create " + shown(path))) return std::unexpected(*error);
  auto file = TestDisk::create_new(path);
  if (!file) return std::unexpected(file.error());
  return std::make_unique<RecordingFile>(*this, std::move(*file), shown(path));
}

std::expected<void, IoError> RecordingDisk::check_writable(const fs::path& path) {
  if (auto error = record("check writable " + shown(path))) return std::unexpected(*error);
  return TestDisk::check_writable(path);
}

std::expected<void, IoError> RecordingDisk::rename_over(const fs::path& from, const fs::path& to) {
  if (auto error = record("rename " + shown(from) + " " + shown(to))) {
    return std::unexpected(*error);
  }
  return TestDisk::rename_over(from, to);
}

std::expected<void, IoError> RecordingDisk::sync_folder(const fs::path& folder) {
  if (auto error = record("sync folder")) return std::unexpected(*error);
  return TestDisk::sync_folder(folder);
}

void RecordingDisk::remove(const fs::path& path) {
  record("remove " + shown(path));
  TestDisk::remove(path);
}

}  // namespace test_support
