// Installs a logger that keeps every message, for tests of what the library
// logs. The previous logger (if any) is uninstalled while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace test_support {

struct LoggedMessage {
  spdlog::level::level_enum level;
  std::string text;
  bool operator==(const LoggedMessage&) const = default;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LoggedMessage>& messages() const;
  std::vector<std::string> texts() const;
  void clear();

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace test_support
