// A file as the system hands it out, and what a file operation does when
// another program holds the file. The one place where the type differs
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

// What a file operation does when another program holds the file for a
// moment, as virus scanners and sync clients do on Windows: wait for it,
// about 3 seconds at most, or fail at once. Other systems never wait.
enum class IfHeld { Wait, Fail };

}  // namespace common::system
