#include "support/stop_corpus.h"

namespace test_support {

namespace {

std::string client_of(int group) { return std::to_string(100000 + group); }

std::string import_file_name(int group) {
  return "Fehlzeiten_Zusammenfassung_" + client_of(group) + "_11_2023.csv";
}

std::string earlier_content(int group) { return "earlier run " + client_of(group) + "\r\n"; }

std::string new_content(int group) {
  std::string lines;
  for (int employee = 1; employee <= 3; ++employee) {
    lines += client_of(group) + std::to_string(employee) + ";U;01.11.2023;03.11.2023;24,0\r\n";
  }
  return lines;
}

}  // namespace

void write_stop_corpus(const TempDir& dir, int groups) {
  for (int group = 0; group < groups; ++group) {
    write_file(dir / ("Export_" + client_of(group) + "_11_2023.csv"), new_content(group));
    write_file(dir / import_file_name(group), earlier_content(group));
  }
}

::testing::AssertionResult each_import_file_earlier_or_new(const TempDir& dir, int groups,
                                                           int& replaced) {
  replaced = 0;
  for (int group = 0; group < groups; ++group) {
    const std::string content = read_file(dir / import_file_name(group));
    if (content == new_content(group)) {
      ++replaced;
    } else if (content != earlier_content(group)) {
      return ::testing::AssertionFailure()
             << import_file_name(group) << " is neither earlier nor new: \"" << content << '"';
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
