// What the end-to-end tests share: the built tools, their first log line,
// and the checks of a run's folder and messages.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/version.h"

namespace test_support {

inline const std::filesystem::path AGENDA = QUENVO_AGENDA_BIN;
inline const std::filesystem::path LODAS = QUENVO_LODAS_BIN;

inline constexpr std::string_view AGENDA_START =
    "Starting quenvo Agenda converter (version " PKG_VERSION ")";
inline constexpr std::string_view LODAS_START =
    "Starting quenvo LODAS converter (version " PKG_VERSION ")";

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

// Skips the rest of the test on Windows, with the reason.
#define SKIP_ON_WINDOWS(reason) \
  if (test_support::ON_WINDOWS) GTEST_SKIP() << (reason)

// The error report a failed run ends standard error with.
std::string report(std::string_view os_message);

bool contains(const std::vector<std::string>& messages, std::string_view text);

// Names of the files below `dir` that a write left behind half done.
std::vector<std::string> temporary_files(const std::filesystem::path& dir);

// The files in `dir` (not below it) whose names contain "Zusammenfassung",
// by name.
std::map<std::string, std::string> outputs(const std::filesystem::path& dir);

}  // namespace test_support
