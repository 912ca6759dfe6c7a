# Cross-builds the 32-bit Windows console programs with MinGW-w64 on Debian:
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The thread model of the compiler. The programs take win32: the posix one
# links winpthread in, which imports functions that Windows XP lacks
# (GetTickCount64), and XP's loader refuses such a program. GoogleTest needs
# the posix one (std::mutex), so a build with the tests takes it and makes the
# programs themselves in a build of their own (cmake/windows_programs.cmake).
if(NOT QUILLOX_MINGW_THREADS)
  if(DEFINED QUILLOX_TESTS AND NOT QUILLOX_TESTS)
    set(QUILLOX_MINGW_THREADS win32)
  else()
    set(QUILLOX_MINGW_THREADS posix)
  endif()
endif()
set(QUILLOX_MINGW_THREADS ${QUILLOX_MINGW_THREADS} CACHE STRING "MinGW's thread model: win32 or posix")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLOX_MINGW_THREADS)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${QUILLOX_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${QUILLOX_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime linked in, so that the .exe needs only the system's own DLLs;
# and a header that Windows XP (5.1) takes: its loader refuses a program that
# asks for a later version of the system.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--major-subsystem-version,5,--minor-subsystem-version,1,--major-os-version,5,--minor-os-version,1")

# The tests run under Wine's loader itself rather than the /usr/bin/wine
# script, so that an i386 library preloaded for them reaches no 64-bit shell.
find_program(QUILLOX_WINE NAMES wine HINTS /usr/lib/wine)
if(QUILLOX_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLOX_WINE})
endif()
