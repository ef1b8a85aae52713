#include "common/system/temporary_files.h"

#include <algorithm>
#include <vector>

#include "common/system/files.h"

namespace common::system::temporary_files {

namespace {

// Never destroyed: a stop may hold the lock while the process exits.
struct Registry {
  std::mutex lock;
  std::vector<std::filesystem::path> paths;
};

Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

std::mutex& lock() { return registry().lock; }

void add(const std::filesystem::path& path) { registry().paths.push_back(path); }

void forget(const std::filesystem::path& path) {
  auto& paths = registry().paths;
  // Files are given up mostly in the order they were made.
  const auto found = std::find(paths.begin(), paths.end(), path);
  if (found != paths.end()) paths.erase(found);
}

void remove_all() {
  auto& paths = registry().paths;
  for (const auto& path : paths) {
    remove_file(path);
  }
  paths.clear();
}

void remove_all_and_keep_locked() {
  lock().lock();
  remove_all();
}

}  // namespace common::system::temporary_files
