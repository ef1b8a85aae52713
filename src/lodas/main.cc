// quenvo_converter_lodas: started in a folder of DATEV LODAS import files,
// writes one merged import file per consultant and client number.
#include "common/formats/datev_lodas.h"
#include "common/run.h"
#include "common/system/interruption.h"
#include "common/version.h"

int main() {
  common::system::interruption::stop_cleanly();
  return common::finish_run(common::run_conversion<common::formats::DatevLodas>(
      "Starting quenvo LODAS converter (version " PKG_VERSION ")"));
}
