// The temporary files this process has made and not yet renamed or removed,
// so that a run stopped from outside (see interruption.h) removes them before
// it ends. Every temporary file is made through make() and given up through
// give_up().
//
// A stop takes the registry's lock and keeps it until the process ends, so
// its clean-up and the making of a file exclude each other: a file is either
// made before the clean-up, which then removes it, or never. A thread that
// reaches the registry after the clean-up began waits there for the end.
#pragma once

#include <filesystem>
#include <mutex>

namespace common::system::temporary_files {

// The lock that make(), give_up() and a stop's clean-up take.
std::mutex& lock();
// The registry itself; the caller holds lock().
void add(const std::filesystem::path& path);
void forget(const std::filesystem::path& path);
// Removes every registered file and forgets it.
void remove_all();

// Runs `create`, which makes the file at `path` and returns an expected
// value, with `path` registered while it runs and, if it succeeds, after.
template <typename Create>
auto make(const std::filesystem::path& path, Create&& create) {
  std::lock_guard guard(lock());
  add(path);
  auto made = create();
  if (!made) forget(path);
  return made;
}

// Runs `action`, which renames or removes the file at `path`, then forgets
// `path`. The action runs without the lock, as a rename or a removal racing
// the clean-up leaves a temporary file gone either way; taking the lock
// after it keeps this thread from going on once a stop has begun.
template <typename GiveUp>
void give_up(const std::filesystem::path& path, GiveUp&& action) {
  action();
  std::lock_guard guard(lock());
  forget(path);
}

// The clean-up of a stop: takes the lock for good, then removes every
// registered file. The caller ends the process.
void remove_all_and_keep_locked();

}  // namespace common::system::temporary_files
