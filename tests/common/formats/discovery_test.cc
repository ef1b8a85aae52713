#include <string>

#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "common/formats/datev_lodas.h"
#include "common/pipeline/walk_dir.h"

namespace common::formats {
namespace {

// Which names each tool reads: its own endings, never its outputs, their
// temporary files or the log.
TEST(CandidateName, FollowsEachFormatsEndingsAndExclusions) {
  const struct {
    std::string name;
    bool agenda;
    bool lodas;
  } cases[] = {
      {"a.csv", true, true},
      {"a.txt", false, true},
      {".csv", true, true},
      {"a.CSV", false, false},
      {"a.TXT", false, false},
      {"a.csv.bak", false, false},
      {"log.txt", false, false},
      {"LOG.txt", false, true},
      {"log.txt.csv", true, true},
      {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv", false, false},
      {"Zusammenfassung_1_2.txt", false, false},
      {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv.tmp", false, false},
      {"zusammenfassung.csv", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pipeline::is_candidate_name(c.name, Agenda::FILE_EXTENSIONS), c.agenda) << c.name;
    EXPECT_EQ(pipeline::is_candidate_name(c.name, DatevLodas::FILE_EXTENSIONS), c.lodas) << c.name;
  }
}

}  // namespace
}  // namespace common::formats
