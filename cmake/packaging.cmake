# Manual pages, their check, and the Debian package.
#
# `cmake --install` puts the English pages under share/man/man1 and the
# German ones under share/man/de/man1; `cpack -G DEB` in the build folder
# packs both programs and all four pages for /usr.

set(TYPWACHT_MAN_PAGES
  ${CMAKE_SOURCE_DIR}/man/typwacht.1
  ${CMAKE_SOURCE_DIR}/man/typwacht-cmd.1)
set(TYPWACHT_MAN_PAGES_DE
  ${CMAKE_SOURCE_DIR}/man/de/typwacht.1
  ${CMAKE_SOURCE_DIR}/man/de/typwacht-cmd.1)

install(FILES ${TYPWACHT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TYPWACHT_MAN_PAGES_DE} DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)

if(TYPWACHT_TESTS)
  # Fails on any groff or man warning; skipped (exit 77) without groff.
  add_test(NAME manpages
    COMMAND ${CMAKE_SOURCE_DIR}/tests/check-manpages.sh
            ${TYPWACHT_MAN_PAGES} ${TYPWACHT_MAN_PAGES_DE})
  set_tests_properties(manpages PROPERTIES SKIP_RETURN_CODE 77 LABELS unit)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME typwacht)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "typwacht developers <typwacht@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "checks that GIF and JPEG pictures carry the right extension")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "typwacht developers <typwacht@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"typwacht looks at every *.gif, *.jpg and *.jpeg file in the current folder
and judges it by its first ten bytes. Pictures whose content does not match
their extension are reported in German and renamed to the right extension;
empty picture files are deleted. It works like the DOS utility it was made
for, through the bundled command interpreter typwacht-cmd, which shows the
folder with 8.3 short names and carries out DIR, COPY and REN.")

# dpkg-shlibdeps needs `file` as well; without either, the dependencies of
# the dynamically linked typwacht are given by hand (typwacht-cmd is static).
find_program(TYPWACHT_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TYPWACHT_FILE_COMMAND file)
if(TYPWACHT_DPKG_SHLIBDEPS AND TYPWACHT_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

include(CPack)
