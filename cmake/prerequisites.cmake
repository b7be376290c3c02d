# What the build needs from the system, checked before any target is made, so that a
# first build that lacks one stops with what to install instead of a variable name.

# The library stands on Linux's own interfaces (eventfd, mremap), its tests' server on
# accept4: on any other system the build would stop at the first of them.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR
    "quillet runs on Linux only, and this build is for ${CMAKE_SYSTEM_NAME}: the library "
    "uses interfaces of Linux (eventfd, mremap). Build it on Linux, or for Linux.")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/quilletCompiler.cmake)

# The fuzz build (clang) compiles the library with a workaround of its own for
# <expected> (the top CMakeLists.txt), so it is not held to these.
if(NOT QUILLET_BUILD_FUZZERS)
  quillet_check_compiler()
endif()
