// A clean stop: a run interrupted from outside removes its temporary files
// (see temporary_files.h) and then ends as an interrupted program does on its
// system. Import files are then each the earlier one or the complete new one,
// as a new one only ever takes an earlier one's place by a rename.
//
// POSIX systems: SIGINT, SIGTERM and SIGHUP end the process by the signal's
// default action after the clean-up; a signal that was ignored at the start
// (nohup, a background job) stays ignored.
// Windows: Ctrl+C, Ctrl+Break, a closed console window, a logoff or a
// shutdown end the process with exit code 0xC000013A (STATUS_CONTROL_C_EXIT).
#pragma once

namespace common::system::interruption {

// Call first in main, before any other thread starts.
void stop_cleanly();

}  // namespace common::system::interruption
