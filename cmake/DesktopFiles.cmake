# SPDX-License-Identifier: GPL-3.0-or-later
# What a program installs beside its executable for the desktop and for packagers: the
# launcher entry, the icon, AppStream metadata, the man page and the copyright file. Each
# is laid out under build/share as it will be installed, and the validators a distribution
# runs on them run as tests (label "packaging").
find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(DESKTOP_FILE_VALIDATE_EXECUTABLE desktop-file-validate)
find_program(APPSTREAMCLI_EXECUTABLE appstreamcli)

set(KESTRUM_PACKAGE_MAINTAINER "Pelio Menu maintainers <maintainers@pelio.cz>" CACHE STRING
  "Maintainer named in the packages and as the address for translators' reports")
set(KESTRUM_PACKAGE_HOMEPAGE "https://pelio.cz/menu/" CACHE STRING
  "Project home page, named in the packages, the AppStream metadata and --help")
set(KESTRUM_BUG_TRACKER "https://pelio.cz/menu/issues/" CACHE STRING
  "Where users report bugs: the AppStream metadata and --help name it")
# The screenshots are files in docs/screenshots (scripts/render-screenshots); whoever
# packages the program hosts them here, and software centres fetch them from there.
set(KESTRUM_SCREENSHOT_BASE_URL "https://pelio.cz/menu/screenshots" CACHE STRING
  "Web folder the AppStream metadata expects docs/screenshots/*.png in")

# Launcher entry <app id>.desktop from `desktop_in` (@APP_ID@ replaced), validated.
function(kestrum_install_desktop_entry app_id desktop_in)
  set(APP_ID ${app_id})
  set(output ${KESTRUM_BUILD_SHARE_DIR}/applications/${app_id}.desktop)
  configure_file(${desktop_in} ${output} @ONLY)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  if(KESTRUM_BUILD_TESTS AND DESKTOP_FILE_VALIDATE_EXECUTABLE)
    # desktop-file-validate fails only on errors; its warnings and hints count here too.
    add_test(NAME desktop_file_valid.${app_id} COMMAND ${DESKTOP_FILE_VALIDATE_EXECUTABLE} ${output})
    set_tests_properties(desktop_file_valid.${app_id} PROPERTIES LABELS packaging
      FAIL_REGULAR_EXPRESSION "error|warning|hint")
  endif()
endfunction()

# Scalable icon named by the application id, as the desktop entry's Icon= names it, and
# beside it the PNG sizes rendered from it (scripts/render-app-icons) in `png_hicolor`:
# software centres and some panels read only bitmaps.
function(kestrum_install_icon app_id svg png_hicolor)
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${app_id}.svg)
  install(DIRECTORY ${png_hicolor}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
    FILES_MATCHING PATTERN "${app_id}.png")
endfunction()

# AppStream metadata <app id>.metainfo.xml from `metainfo_in` (@APP_ID@, @VERSION@,
# @HOMEPAGE@, @BUG_TRACKER@ and @SCREENSHOT_BASE_URL@ replaced), validated offline and
# strictly, pedantic hints included: a warning fails the test.
function(kestrum_install_metainfo app_id metainfo_in)
  set(APP_ID ${app_id})
  set(VERSION ${PROJECT_VERSION})
  set(HOMEPAGE ${KESTRUM_PACKAGE_HOMEPAGE})
  set(BUG_TRACKER ${KESTRUM_BUG_TRACKER})
  set(SCREENSHOT_BASE_URL ${KESTRUM_SCREENSHOT_BASE_URL})
  set(output ${KESTRUM_BUILD_SHARE_DIR}/metainfo/${app_id}.metainfo.xml)
  configure_file(${metainfo_in} ${output} @ONLY)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  if(KESTRUM_BUILD_TESTS AND APPSTREAMCLI_EXECUTABLE)
    add_test(NAME metainfo_valid.${app_id}
      COMMAND ${APPSTREAMCLI_EXECUTABLE} validate --no-net --strict --pedantic --explain ${output})
    set_tests_properties(metainfo_valid.${app_id} PROPERTIES LABELS packaging)
  endif()
endfunction()

# Section-1 man page `page` (e.g. man/pelio-menu.1; @APP_ID@ and @VERSION@ replaced),
# compressed the way distributions ship man pages.
function(kestrum_install_man_page target app_id page)
  set(APP_ID ${app_id})
  set(VERSION ${PROJECT_VERSION})
  get_filename_component(name ${page} NAME)
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/man/${name})
  set(output ${KESTRUM_BUILD_SHARE_DIR}/man/man1/${name}.gz)
  configure_file(${page} ${plain} @ONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUM_BUILD_SHARE_DIR}/man/man1
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${plain} > ${output}
    DEPENDS ${plain}
    COMMENT "Compressing the man page ${name}")
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The copyright file and the release history, where Debian looks for them:
# /usr/share/doc/<package>/copyright and changelog.gz, the changelog headed by the
# package's own name.
function(kestrum_install_package_docs target package)
  set(PACKAGE ${package})
  set(VERSION ${PROJECT_VERSION})
  set(MAINTAINER "${KESTRUM_PACKAGE_MAINTAINER}")
  set(HOMEPAGE ${KESTRUM_PACKAGE_HOMEPAGE})
  set(copyright ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${copyright} @ONLY)
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog)
  set(output ${KESTRUM_BUILD_SHARE_DIR}/doc/${package}/changelog.gz)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${plain} @ONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUM_BUILD_SHARE_DIR}/doc/${package}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${plain} > ${output}
    DEPENDS ${plain}
    COMMENT "Compressing the changelog of ${package}")
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${copyright} ${output}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
endfunction()

# The program into bin. Packaging strips it (CPACK_STRIP_FILES); the compiler's
# identification (.comment) and the .note section go as well, as Debian's own strip step
# removes them. The build ID note (.note.gnu.build-id) stays.
function(kestrum_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
    --remove-section=.note \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
endfunction()
