// Helpers shared by the fuzz targets: a private working folder and a way to
// stop with a readable message when an invariant does not hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace fuzz {

// Reports the broken invariant and aborts, which libFuzzer records as a crash
// together with the input that caused it.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool condition, std::string_view what) {
  if (!condition) fail(what);
}

inline std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_whole(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out), "the input file could not be written");
}

// Creates a fresh folder under the temporary folder and makes it the working
// directory for the rest of the process; it is removed at exit.
inline const std::filesystem::path& enter_private_working_dir() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::filesystem::path* const dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenvo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    auto* path = new std::filesystem::path(pattern);
    std::filesystem::current_path(*path);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::current_path("/", ec);
      std::filesystem::remove_all(*dir, ec);
    });
    return path;
  }();
  return *dir;
}

// Removes everything in the working folder, so that each input starts empty.
inline void clear_working_dir() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(enter_private_working_dir())) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace fuzz

namespace fuzz {

// Starts an input in an empty working folder, written there as `name`.
inline std::string_view write_input_file(const std::filesystem::path& name,
                                         const std::uint8_t* data, std::size_t size) {
  enter_private_working_dir();
  clear_working_dir();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  write_whole(name, input);
  return input;
}

}  // namespace fuzz
