/*
 * Helpers behind the end-to-end tests' checks of a finished run. One gives the expected error
 * text, one looks for a message, and two look into the run's folder: leftovers are sought in the
 * whole tree, outputs in the folder itself, with their bytes.
 */
#include "support/e2e.h"

#include <algorithm>
#include <system_error>

#include "common/system/files.h"
#include "common/system/paths.h"
#include "support/temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

std::string report(std::string_view os_message) {
  return "Error: IoError occurred\n\nCaused by:\n    " + std::string(os_message) + "\n";
}

bool contains(const std::vector<std::string>& messages, std::string_view text) {
  // Compares whole messages: one that merely has `text` inside it does not count.
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

std::vector<std::string> temporary_files(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  // An error ends the walk without a throw, so a missing folder gives an empty list.
  for (auto it =
           fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::end(it); it.increment(ec)) {
    if (it->path().extension() == ".tmp") {
      found.push_back(common::system::file_name_lossy(it->path()));
    }
  }
  return found;
}

std::map<std::string, std::string> outputs(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = common::system::file_name_lossy(entry.path());
    if (name.contains("Zusammenfassung") && entry.is_regular_file()) {
      files[name] = read_file(entry.path());
    }
  }
  return files;
}

}  // namespace test_support
