# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening a Debian package is built with (stack protector, fortified libc calls,
# read-only relocations bound at start, format checks), taken from dpkg-buildflags with
# every hardening feature on so the packages match what the distribution builds. PIE comes
# from CMAKE_POSITION_INDEPENDENT_CODE and the compiler's default. Optimisation and debug
# information stay the build type's choice, so -O2 and -g are left out, and so is the
# source path map, which would tie cached objects to one checkout.
option(KESTRUM_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)

function(kestrum_buildflags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${variable}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g[0-9]?|ffile-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# Sanitizer builds and unoptimised debug builds are left alone: fortification needs the
# optimiser (glibc warns without it) and the sanitizers bring checks of their own.
if(KESTRUM_HARDENING AND DPKG_BUILDFLAGS_EXECUTABLE AND NOT KESTRUM_SANITIZE
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  kestrum_buildflags(CPPFLAGS cppflags)
  kestrum_buildflags(CXXFLAGS cxxflags)
  kestrum_buildflags(LDFLAGS ldflags)
  add_compile_options(${cppflags} ${cxxflags})
  add_link_options(${ldflags})
  message(STATUS "Hardening: ${cppflags} ${cxxflags} ${ldflags}")
endif()
