# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles gettext catalogs with msgfmt into <share>/locale/<lang>/LC_MESSAGES/<domain>.mo
# in the build tree (CMake's own gettext macros do not lay that folder out) and installs them.
# The message ids are keys, not English text, so msgfmt's format check (which compares a
# translation with its id) does not apply: the catalog_formats tests compare each
# translation's printf directives with the English text's instead.
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(kestrum_add_catalogs target domain)
  set(outputs)
  foreach(po IN LISTS ARGN)
    get_filename_component(lang ${po} NAME_WE)
    set(dir ${KESTRUM_BUILD_SHARE_DIR}/locale/${lang}/LC_MESSAGES)
    set(mo ${dir}/${domain}.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${MSGFMT_EXECUTABLE} --check-header --check-domain -o ${mo} ${CMAKE_CURRENT_SOURCE_DIR}/${po}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${po}
      COMMENT "Compiling ${lang} catalog of ${domain}")
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
    list(APPEND outputs ${mo})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# Library `target` (header only) with <binary dir>/generated/<header>, built from the English
# catalog: its texts by key in `namespace`, compiled into a program as the fallback for when
# no catalog is installed.
function(kestrum_add_english_texts target english_po header namespace)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${header})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DPO=${CMAKE_CURRENT_SOURCE_DIR}/${english_po} -DHEADER=${output}
            -DNAMESPACE=${namespace} -P ${CMAKE_SOURCE_DIR}/cmake/EnglishTexts.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${english_po} ${CMAKE_SOURCE_DIR}/cmake/EnglishTexts.cmake
    COMMENT "Building the English texts of ${english_po}")
  add_custom_target(${target}_header DEPENDS ${output})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_dependencies(${target} ${target}_header)
endfunction()

# Extracts the message keys the program's sources look up (the framework's, the command
# line's and its own folder's) into <build>/po/<domain>.pot, the template translators start
# a catalog from, each key with its English text (from the first catalog listed, the
# English one) as a comment and flagged c-format when that text has printf directives.
# Tests check that every catalog listed has a text for every key in it, with the English
# text's directives.
find_program(XGETTEXT_EXECUTABLE xgettext REQUIRED)
find_program(MSGCMP_EXECUTABLE msgcmp REQUIRED)
function(kestrum_add_template target domain)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/core/*.h ${CMAKE_SOURCE_DIR}/core/*.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/cli/*.h ${CMAKE_SOURCE_DIR}/platform/linux/cli/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(SORT sources)
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE source_paths)
  set(pot ${CMAKE_BINARY_DIR}/po/${domain}.pot)
  set(keys ${CMAKE_BINARY_DIR}/po/${domain}.keys.pot)
  # The first catalog is the English one: its texts annotate the keys.
  list(GET ARGN 0 english_po)
  string(REGEX REPLACE "^.*<(.*)>.*$" "\\1" bugs_address "${KESTRUM_PACKAGE_MAINTAINER}")
  add_custom_command(OUTPUT ${pot}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/po
    COMMAND ${XGETTEXT_EXECUTABLE} --language=C++ --from-code=UTF-8 --keyword
            --keyword=localizedString --keyword=helpKey --package-name=${domain} --package-version=${PROJECT_VERSION}
            "--copyright-holder=The Pelio Menu authors"
            --msgid-bugs-address=${bugs_address} --sort-by-file --output=${keys} ${sources}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/catalog_template.py annotate
            ${keys} ${CMAKE_CURRENT_SOURCE_DIR}/${english_po} ${pot}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${source_paths} ${CMAKE_CURRENT_SOURCE_DIR}/${english_po}
            ${CMAKE_SOURCE_DIR}/cmake/catalog_template.py
    COMMENT "Extracting the message keys of ${domain}")
  add_custom_target(${target} ALL DEPENDS ${pot})
  if(KESTRUM_BUILD_TESTS)
    foreach(po IN LISTS ARGN)
      get_filename_component(lang ${po} NAME_WE)
      add_test(NAME catalog_complete.${domain}.${lang}
        COMMAND ${MSGCMP_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/${po} ${pot})
      set_tests_properties(catalog_complete.${domain}.${lang} PROPERTIES LABELS "packaging")
      add_test(NAME catalog_formats.${domain}.${lang}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/catalog_template.py check-formats
                ${CMAKE_CURRENT_SOURCE_DIR}/${english_po} ${CMAKE_CURRENT_SOURCE_DIR}/${po})
      set_tests_properties(catalog_formats.${domain}.${lang} PROPERTIES LABELS "packaging")
    endforeach()
  endif()
endfunction()
