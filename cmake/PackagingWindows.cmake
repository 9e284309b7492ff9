# The Windows package: a zip of the four .exe files with the README, the licence and the
# manual pages as plain text (Windows has no man), all in one folder.
find_program(KVAR_MAN man REQUIRED)
find_program(KVAR_COL col REQUIRED)

set(kvar_text_pages)
foreach(program skrivo custovar kalip mova)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(text ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.txt)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1 ${page} @ONLY)
    # Rendered in the C locale at 80 columns, overstrikes removed, with Windows line ends.
    add_custom_command(OUTPUT ${text}
                       COMMAND sh -c "LC_ALL=C MANWIDTH=80 '${KVAR_MAN}' -l '${page}' | '${KVAR_COL}' -bx | sed 's/$/\\r/' > '${text}'"
                       DEPENDS ${page}
                       VERBATIM)
    list(APPEND kvar_text_pages ${text})
    install(FILES ${text} DESTINATION .)
  endif()
endforeach()
add_custom_target(kvar_docs ALL DEPENDS ${kvar_text_pages})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_PACKAGE_NAME kvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the kvar authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text analyzer, login gate, file stamper and renamer")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
