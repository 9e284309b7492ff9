# Installation and the Debian package. Each program is installed with its manual page once
# its target exists, so a program added later is packaged without a change here.
include(GNUInstallDirs)

set(KVAR_MAINTAINER "kvar authors <kvar@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(KVAR_MAN_DATE "2026-12-21")

# Debian wants manual pages and changelogs compressed with gzip -9n (-n keeps the name and
# time stamp out, so that the result is the same on every build).
find_program(KVAR_GZIP gzip)

# Configures ${source} into ${output} and, where gzip exists, compresses it; the name of the
# file to install is returned in ${result}.
function(kvar_compressed_file source output result)
  configure_file(${source} ${output} @ONLY)
  if(KVAR_GZIP)
    add_custom_command(OUTPUT ${output}.gz
                       COMMAND ${KVAR_GZIP} -9 -n -k -f ${output}
                       DEPENDS ${output} ${source}
                       VERBATIM)
    set(${result} ${output}.gz PARENT_SCOPE)
  else()
    set(${result} ${output} PARENT_SCOPE)
  endif()
endfunction()

if(WIN32)
  include(cmake/PackagingWindows.cmake)
  return()
endif()

set(kvar_doc_files)
foreach(program skrivo custovar kalip mova)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    kvar_compressed_file(${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1
                         ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1 page)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND kvar_doc_files ${page})
  endif()
endforeach()

kvar_compressed_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
                     ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog changelog)
list(APPEND kvar_doc_files ${changelog})
add_custom_target(kvar_docs ALL DEPENDS ${kvar_doc_files})
install(FILES ${changelog} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the kvar authors")
set(CPACK_PACKAGE_CONTACT "${KVAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text analyzer, login gate, file stamper and renamer")
set(CPACK_PACKAGE_DESCRIPTION
    "kvar is four small command-line tools:
skrivo reads a text file once and reports its bytes, words, sentences,
paragraphs, display lines, pages and averages; custovar encodes a list of
logins and passwords and guards a session with a login dialogue; kalip gives
a new date and/or time to every file that matches a pattern; mova renames a
file or directory where it stands and never replaces an existing entry.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KVAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
