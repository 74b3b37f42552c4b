# SPDX-License-Identifier: GPL-3.0-or-later
# Refuses a framework file that includes a desktop header: core/ reaches the desktop only
# through its own interfaces (kestrum::Service<T>), so another desktop stays one folder
# beside platform/linux. Run as a build step for every core component:
#   cmake -DFILES=<file|file...> [-DSTAMP=<file>] -P CheckCoreIncludes.cmake
# Lists every offending line as "<file>:<line>: ..." and fails when there is any.
string(REPLACE "|" ";" FILES "${FILES}")

# Headers of the desktop libraries and the layers above the framework.
set(forbidden
  "^glib[.-]" "^glib/" "^gio/" "^gobject/" "^gmodule"
  "^mpv/"
  "^X11/"
  "^cairo" "^pango"
  "^curl/"
  "^gdk-pixbuf/" "^libdbusmenu"
  "^platform/" "^app/" "^stations/")

cmake_policy(SET CMP0007 NEW)
set(offences 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" content)
  # One list entry per line, empty lines kept, so the entry's index is its line number.
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    foreach(pattern IN LISTS forbidden)
      if(header MATCHES "${pattern}")
        message(SEND_ERROR
          "${file}:${number}: core includes the desktop header <${header}>; the framework "
          "reaches the desktop only through its own interfaces (kestrum::Service<T>), "
          "realised in platform/linux/")
        math(EXPR offences "${offences} + 1")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(offences GREATER 0)
  message(FATAL_ERROR "${offences} desktop include(s) in core")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
