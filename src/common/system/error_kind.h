// What kind of failure an I/O error is, whatever system reported it; the
// names are those the diagnostic form of an error shows. The last two are
// the tool's own: it tells them apart by kind, never by text.
#pragma once

#include <string_view>

namespace common::system {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  InvalidInput,
  InvalidData,
  TimedOut,
  StorageFull,
  NotSeekable,
  FilesystemQuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
  Uncategorized,
  // Another program holds the file for now (on Windows: open without the
  // sharing a call needs, or a range of it locked): worth waiting for.
  FileHeld,
  // The file changed each time it was read: another program is still
  // writing it.
  StillBeingWritten,
};

std::string_view kind_name(ErrorKind kind);

}  // namespace common::system
