# Cross-builds 64-bit Windows programs with Debian's mingw-w64 (posix threads).
# QUENVO_WINDOWS_DEPS: the prefix that cmake/build-windows-deps filled
# (PCRE2, GoogleTest, the fmt and spdlog headers, the licence texts).
# QUENVO_WINEPREFIX: the Wine prefix the tests run in.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENVO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUENVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENVO_MINGW}-windres)

# try_compile projects read this file again; they need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENVO_WINDOWS_DEPS QUENVO_WINEPREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QUENVO_MINGW} ${QUENVO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross-built libraries only, never the host's.
if(QUENVO_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${QUENVO_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

if(QUENVO_WINEPREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${QUENVO_WINEPREFIX}")
endif()
