#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/system/files.h"
#include "common/system/paths.h"

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // One engine per thread: tests may make folders from several threads.
  thread_local std::mt19937_64 random{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate = base / ("quenvo-test-" + std::to_string(random() % 1000000000));
    if (fs::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
  fs::permissions(path_, fs::perms::all);  // other users may need it
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without permissions behind.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::all, ec);
  }
  fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(std::string_view relative) const {
  return path_ / common::system::path_from_utf8(relative);
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + common::system::path_to_utf8(path));
}

void append_to_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + common::system::path_to_utf8(path));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + common::system::path_to_utf8(path));
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ScopedWorkingDir::ScopedWorkingDir(const fs::path& path) : previous_(fs::current_path()) {
  fs::current_path(path);
}

ScopedWorkingDir::~ScopedWorkingDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace test_support
