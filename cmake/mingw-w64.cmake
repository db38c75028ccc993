# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, for std::thread and std::mutex), linking everything statically, and
# runs the programs it builds (tests) under Wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTABVANE_WINDOWS_DEPS=DIR ...
#
# DIR is the prefix that scripts/build-windows-deps installs the libraries into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

# The libraries built for Windows; passed on to try_compile projects.
set(TABVANE_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TABVANE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(TABVANE_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TABVANE_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} "${TABVANE_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe with no DLL beside it: the C++ runtime and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine (ctest, gtest discovery).
find_program(TABVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TABVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TABVANE_WINE})
endif()
