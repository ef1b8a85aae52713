// What the tool runs of both systems share.
#include "support/run_tool.h"

#include "support/temp_dir.h"

namespace test_support {

std::string RunningTool::output_so_far() const { return read_file(capture_ / "stdout"); }

std::vector<std::string> log_messages(const std::string& log) {
  constexpr std::size_t PREFIX = sizeof("2023-11-02 07:59:58 ") - 1;
  std::vector<std::string> messages;
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end - start);
    messages.push_back(line.size() >= PREFIX ? line.substr(PREFIX) : line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return messages;
}

}  // namespace test_support
