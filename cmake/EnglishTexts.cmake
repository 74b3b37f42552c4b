# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script (cmake -DPO=... -DHEADER=... -DNAMESPACE=... -P EnglishTexts.cmake): turns
# the English catalog into a C++ header holding its texts by key, so a program whose
# catalogs are not installed still shows English rather than its message keys. PO strings
# are C string literals already, so they are copied through as they stand.
cmake_minimum_required(VERSION 3.25)
file(READ ${PO} po)
# Semicolons and square brackets would change how the line list splits; they travel as
# placeholders and come back at the end.
string(REPLACE ";" "@SEMICOLON@" po "${po}")
string(REPLACE "[" "@OPEN_BRACKET@" po "${po}")
string(REPLACE "]" "@CLOSE_BRACKET@" po "${po}")
string(REPLACE "\n" ";" lines "${po}")
set(entries "")
set(state "")
set(id "")
set(text "")
set(fuzzy FALSE)
set(fuzzy_next FALSE)

macro(flush_entry)
  if(NOT fuzzy AND NOT id STREQUAL "" AND NOT id STREQUAL "\"\"" AND NOT text STREQUAL ""
     AND NOT text STREQUAL "\"\"")
    string(APPEND entries "        {${id}, ${text}},\n")
  endif()
  set(fuzzy FALSE)
  set(id "")
  set(text "")
  set(state "")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^msgid (\".*\")$")
    flush_entry()
    set(fuzzy ${fuzzy_next})
    set(fuzzy_next FALSE)
    set(id "${CMAKE_MATCH_1}")
    set(state id)
  elseif(line MATCHES "^msgstr (\".*\")$")
    set(text "${CMAKE_MATCH_1}")
    set(state text)
  elseif(line MATCHES "^(\".*\")$")
    if(state STREQUAL "id")
      string(APPEND id " ${CMAKE_MATCH_1}")
    elseif(state STREQUAL "text")
      string(APPEND text " ${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^#, .*fuzzy")
    # A fuzzy entry is a guess waiting for review; msgfmt leaves it out too.
    flush_entry()
    set(fuzzy_next TRUE)
  elseif(NOT line MATCHES "^\"")
    if(state STREQUAL "text")
      flush_entry()
    endif()
  endif()
endforeach()
flush_entry()

get_filename_component(po_name ${PO} NAME)
set(content "// Generated from ${po_name} by the build; edit the catalog, not this file.
#pragma once

#include <map>
#include <string>

namespace ${NAMESPACE} {

// The English texts by message key, for when no catalog can be found.
inline std::map<std::string, std::string> englishTexts() {
    return {
${entries}    };
}

}  // namespace ${NAMESPACE}
")
string(REPLACE "@SEMICOLON@" ";" content "${content}")
string(REPLACE "@OPEN_BRACKET@" "[" content "${content}")
string(REPLACE "@CLOSE_BRACKET@" "]" content "${content}")
file(WRITE ${HEADER}.tmp "${content}")
file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
file(REMOVE ${HEADER}.tmp)
