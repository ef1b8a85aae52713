// What a run stopped without a chance to clean up (killed, a power cut) left
// of its writing: temporary files beside the import files, which only a
// clean stop removes (temporary_files.h). The next run's writing pass removes
// them before it writes.
#pragma once

#include <functional>
#include <string_view>

#include "common/system/patient_disk.h"
#include "common/system/process.h"

namespace common::pipeline {

// Whether a file name is that of one of the tool's output files.
using IsOutputName = std::function<bool(std::string_view file_name)>;
// Whether a process with this id runs now.
using IsRunning = std::function<bool(unsigned long process_id)>;

// Removes from the working folder each regular file whose name is that of a
// temporary file (temporary_path_for) of an output file whose writer is no
// running process, and logs each one removed. Leaves everything else:
// another tool's files, links, folders, and every temporary file whose
// writer still runs. A folder that cannot be listed leaves its files for a
// later run.
void remove_leftover_temporaries(system::PatientDisk& disk, const IsOutputName& is_output_name,
                                 const IsRunning& is_running = system::process_is_running);

}  // namespace common::pipeline
