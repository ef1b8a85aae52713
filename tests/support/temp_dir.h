// A fresh folder under the system's temporary folder, removed with the object.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `relative` is UTF-8, also on Windows.
  std::filesystem::path operator/(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Adds `bytes` to the end of the file at `path`.
void append_to_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Makes `path` the working directory until the object goes away.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& path);
  ~ScopedWorkingDir();

 private:
  std::filesystem::path previous_;
};

}  // namespace test_support
