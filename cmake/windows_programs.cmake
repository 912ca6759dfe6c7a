# A cross build with the tests takes MinGW's posix thread model, which
# GoogleTest needs; the programs, which must load on Windows XP, come from a
# build of their own with the win32 model, as released (cmake/mingw-i686.cmake).
# The tests run those programs, and the release zip is that build's.
include(ExternalProject)
set(QUILLOX_PROGRAMS_BUILD ${CMAKE_BINARY_DIR}/programs)
set(QUILLOX_WINDOWS_QUILLOX ${QUILLOX_PROGRAMS_BUILD}/quillox/quillox.exe)
set(QUILLOX_WINDOWS_CHECK ${QUILLOX_PROGRAMS_BUILD}/check/quillox-check.exe)
set(QUILLOX_WINDOWS_ZIP ${QUILLOX_PROGRAMS_BUILD}/quillox-win32.zip)
ExternalProject_Add(windows_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${QUILLOX_PROGRAMS_BUILD}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
             -DQUILLOX_MINGW_THREADS=win32 -DQUILLOX_TESTS=OFF
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DQUILLOX_WERROR=${QUILLOX_WERROR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QUILLOX_WINDOWS_QUILLOX} ${QUILLOX_WINDOWS_CHECK} ${QUILLOX_WINDOWS_ZIP})
