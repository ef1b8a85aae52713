// quenvo_converter_agenda: started in a folder of absence exports, writes one
// Agenda absence import file per client number and payroll period.
#include "common/formats/agenda.h"
#include "common/run.h"
#include "common/system/interruption.h"
#include "common/version.h"

int main() {
  common::system::interruption::stop_cleanly();
  return common::finish_run(common::run_conversion<common::formats::Agenda>(
      "Starting quenvo Agenda converter (version " PKG_VERSION ")"));
}
