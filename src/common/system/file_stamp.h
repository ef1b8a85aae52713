// What a read of a file saw of it, to tell whether another program wrote to
// the file while it was read.
#pragma once

namespace common::system {

// A file as its open handle shows it at one moment: its size (-1 for
// anything but a regular file) and the time it was last written, in the
// system's own unit. Writing to the file changes one or both.
struct FileStamp {
  long long size = -1;
  long long last_write = 0;

  bool operator==(const FileStamp&) const = default;
};

// What a read of a whole file saw of it: when it was opened and after its
// last byte. When the two differ, another program wrote to the file
// meanwhile, and the bytes read may be half old, half new.
struct FileRead {
  FileStamp opened;
  FileStamp finished;

  bool steady() const { return opened == finished; }
};

}  // namespace common::system
