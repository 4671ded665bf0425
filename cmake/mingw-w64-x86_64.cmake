# CMake toolchain file: cross-compile for 64-bit Windows with Debian's
# mingw-w64 posix-thread-model compilers, linking everything statically.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
#
# Third-party libraries are looked up in the prefix that
# scripts/deps-windows.sh fills: the cache variable TARVO_MINGW_PREFIX, else
# the environment variable of the same name, else
# ${TARVO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvo-deps}/mingw64.
# Test programs run through Wine via scripts/wine-run.sh.

# This file is also used as CMAKE_USER_MAKE_RULES_OVERRIDE (see the end);
# on that second inclusion only the library-suffix override applies.
if(_TARVO_MINGW_TOOLCHAIN_LOADED)
  # Only static archives: never pick an import library such as libz.dll.a,
  # which would make the program depend on a DLL.
  set(CMAKE_FIND_LIBRARY_SUFFIXES ".a")
  return()
endif()
set(_TARVO_MINGW_TOOLCHAIN_LOADED TRUE)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_tarvo_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_tarvo_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tarvo_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_tarvo_triple}-windres)

# Where the cross-built dependencies live.
if(NOT TARVO_MINGW_PREFIX)
  if(DEFINED ENV{TARVO_MINGW_PREFIX} AND NOT "$ENV{TARVO_MINGW_PREFIX}" STREQUAL "")
    set(_tarvo_prefix "$ENV{TARVO_MINGW_PREFIX}")
  elseif(DEFINED ENV{TARVO_DEPS_DIR} AND NOT "$ENV{TARVO_DEPS_DIR}" STREQUAL "")
    set(_tarvo_prefix "$ENV{TARVO_DEPS_DIR}/mingw64")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_tarvo_prefix "$ENV{XDG_CACHE_HOME}/tarvo-deps/mingw64")
  else()
    set(_tarvo_prefix "$ENV{HOME}/.cache/tarvo-deps/mingw64")
  endif()
  set(TARVO_MINGW_PREFIX "${_tarvo_prefix}" CACHE PATH
      "Prefix with the cross-built Windows dependencies (scripts/deps-windows.sh)")
endif()
# try_compile projects read this file again: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVO_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_tarvo_triple} "${TARVO_MINGW_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${TARVO_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no libgcc, libstdc++, libwinpthread or zlib DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# Run cross-built programs (tests, gtest_discover_tests) under Wine.
get_filename_component(_tarvo_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tarvo_wine_run};--own-output")

# The platform files loaded after this one prefer import libraries
# (".dll.a"); this file is read again after them to undo that.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_FILE}")
