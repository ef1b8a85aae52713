// What kind of failure an I/O error is, whatever system reported it; the
// names are those the diagnostic form of an error shows.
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
};

std::string_view kind_name(ErrorKind kind);

}  // namespace common::system
