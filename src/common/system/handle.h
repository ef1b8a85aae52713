// A file as the system hands it out: the one place where the type differs
// between the systems.
#pragma once

namespace common::system {

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE
inline constexpr NativeHandle NO_HANDLE = nullptr;
#else
using NativeHandle = int;  // a file descriptor
inline constexpr NativeHandle NO_HANDLE = -1;
#endif

}  // namespace common::system
