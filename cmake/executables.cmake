# How the project's executables link. Each one is made by
#   quillox_executable(NAME SOURCES...)
# which links it with quillox_core and quillox_program_link, as released, and
# for the tests also makes NAME_dynamic from the same sources, linked as
# quillox_dynamic_link, for runs that preload a library (faketime): the
# dynamic loader never reaches a static executable.

# A static executable spares each run the loading and relocating of shared
# libraries, most of a run's own cost. -static, not -static-pie: that linked
# a binary that crashed at start.
set(QUILLOX_LINKS_STATIC OFF)
if(QUILLOX_STATIC AND QUILLOX_SANITIZE)
  message(STATUS "QUILLOX_SANITIZE: the executables link dynamically, as the sanitizers need")
elseif(QUILLOX_STATIC AND NOT WIN32)
  set(QUILLOX_LINKS_STATIC ON)
endif()

# Linked dynamically, the C++ runtime still goes into the executable: loading
# libstdc++ was the larger part of a dynamic run's own cost. The sanitizers
# want their own runtime arrangement, and MinGW's toolchain links everything
# statically already.
add_library(quillox_dynamic_link INTERFACE)
if(NOT QUILLOX_SANITIZE AND NOT WIN32 AND NOT MSVC)
  target_link_options(quillox_dynamic_link INTERFACE -static-libstdc++ -static-libgcc)
endif()

add_library(quillox_program_link INTERFACE)
if(QUILLOX_LINKS_STATIC)
  target_link_options(quillox_program_link INTERFACE -static)
else()
  target_link_libraries(quillox_program_link INTERFACE quillox_dynamic_link)
endif()

function(quillox_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quillox_core quillox_program_link)
  if(QUILLOX_TESTS AND QUILLOX_LINKS_STATIC)
    add_executable(${name}_dynamic ${ARGN})
    target_link_libraries(${name}_dynamic PRIVATE quillox_core quillox_dynamic_link)
  endif()
endfunction()

