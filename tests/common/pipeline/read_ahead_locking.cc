// Not a test binary: clang compiles this file with -Wthread-safety, as the
// test ThreadSafety.ReadAheadLocksWhatItGuards does, so that every member of
// ReadAhead is checked to touch the fields its mutex guards only with the
// mutex held.
#include <string>

#include "common/pipeline/read_ahead.h"

template class common::pipeline::ReadAhead<std::string>;
