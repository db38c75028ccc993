# Windows builds: the file API is the wide one; with the libraries of
# scripts/build-windows-deps (MinGW-w64, cmake/mingw-w64.cmake) they are linked
# statically, with what they need themselves.

# UTF-16 file names: the W functions of the Windows API; no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The static libraries of scripts/build-windows-deps (other builds, such as
# MSVC with vcpkg's DLLs, use what their packages say).
if(TABVANE_WINDOWS_DEPS)
  # Static libraries, not DLL imports.
  add_compile_definitions(ZIP_STATIC XML_STATIC)
  # pkg-config's imported targets list a library's own dependencies only for
  # shared linking; add the static ones (libzip needs zlib and advapi32).
  foreach(lib LIBZIP PUGIXML ISAL)
    if(TARGET PkgConfig::${lib})
      set_property(TARGET PkgConfig::${lib} APPEND PROPERTY INTERFACE_LINK_DIRECTORIES
                   ${${lib}_STATIC_LIBRARY_DIRS})
      set_property(TARGET PkgConfig::${lib} APPEND PROPERTY INTERFACE_LINK_LIBRARIES
                   ${${lib}_STATIC_LIBRARIES})
    endif()
  endforeach()
endif()

# Under Wine every start of a test program costs about a second, so each
# GoogleTest program is one test that runs all its cases; only the unit tests
# (the others need Python or LibreOffice on this machine) are registered.
if(CMAKE_CROSSCOMPILING)
  function(gtest_discover_tests target)
    cmake_parse_arguments(arg "NO_PRETTY_VALUES" "" "PROPERTIES" ${ARGN})
    list(FIND arg_PROPERTIES LABELS at)
    if(at LESS 0)
      return()
    endif()
    math(EXPR at "${at} + 1")
    list(GET arg_PROPERTIES ${at} labels)
    if(NOT labels STREQUAL "unit")
      return()
    endif()
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS unit)
  endfunction()
endif()
