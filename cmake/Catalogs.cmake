# Compiles gettext catalogs with msgfmt into <share>/locale/<lang>/LC_MESSAGES/<domain>.mo
# in the build tree (CMake's own gettext macros do not lay that folder out) and installs them.
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)

function(kestrum_add_catalogs target domain)
  set(outputs)
  foreach(po IN LISTS ARGN)
    get_filename_component(lang ${po} NAME_WE)
    set(dir ${KESTRUM_BUILD_SHARE_DIR}/locale/${lang}/LC_MESSAGES)
    set(mo ${dir}/${domain}.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${MSGFMT_EXECUTABLE} --check-format --check-domain -o ${mo} ${CMAKE_CURRENT_SOURCE_DIR}/${po}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${po}
      COMMENT "Compiling ${lang} catalog of ${domain}")
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
    list(APPEND outputs ${mo})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
