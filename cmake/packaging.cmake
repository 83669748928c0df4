# Manual pages, their check, the licence, and the Debian package.
#
# `cmake --install` puts the English pages under share/man/man1 and the
# German ones under share/man/de/man1, compressed as Debian wants them, and
# the copyright file and changelog under share/doc/typwacht, the bash
# completion under share/bash-completion/completions; `cpack -G DEB`
# in the build folder packs all of it with both programs for /usr.

set(TYPWACHT_MAN_PAGES
  ${CMAKE_SOURCE_DIR}/man/typwacht.1
  ${CMAKE_SOURCE_DIR}/man/typwacht-cmd.1)
set(TYPWACHT_MAN_PAGES_DE
  ${CMAKE_SOURCE_DIR}/man/de/typwacht.1
  ${CMAKE_SOURCE_DIR}/man/de/typwacht-cmd.1)

# `gzip -9n`: the smallest file, and without the source's name and time, so
# that the same page always packs to the same bytes.
find_program(TYPWACHT_GZIP gzip REQUIRED)
set(TYPWACHT_COMPRESSED)
function(typwacht_compress source folder)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/compressed/${folder}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${TYPWACHT_GZIP} -9nf ${copy}
    DEPENDS ${source} VERBATIM)
  set(TYPWACHT_COMPRESSED ${TYPWACHT_COMPRESSED} ${copy}.gz PARENT_SCOPE)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${folder})
endfunction()

foreach(page ${TYPWACHT_MAN_PAGES})
  typwacht_compress(${page} man/man1)
endforeach()
foreach(page ${TYPWACHT_MAN_PAGES_DE})
  typwacht_compress(${page} man/de/man1)
endforeach()
# A native package (its version has no Debian revision) keeps its Debian
# changelog as changelog.gz.
typwacht_compress(${CMAKE_SOURCE_DIR}/cmake/debian/changelog doc/typwacht)
add_custom_target(typwacht_compressed ALL DEPENDS ${TYPWACHT_COMPRESSED})

install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/typwacht)
# The bash completion, where bash-completion loads it on first use of the
# command (not compressed: bash sources it as it is).
install(FILES ${CMAKE_SOURCE_DIR}/completion/typwacht.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME typwacht)
# What lintian is told to accept, and why; for the package only.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME typwacht
  COMPONENT debian EXCLUDE_FROM_ALL)

if(TYPWACHT_TESTS)
  # Fails on any groff or man warning; skipped (exit 77) without groff.
  add_test(NAME manpages
    COMMAND ${CMAKE_SOURCE_DIR}/tests/check-manpages.sh
            ${TYPWACHT_MAN_PAGES} ${TYPWACHT_MAN_PAGES_DE})
  set_tests_properties(manpages PROPERTIES SKIP_RETURN_CODE 77 LABELS unit)
  # Every option of the help is described in both pages of typwacht.
  add_test(NAME manpages_options
    COMMAND ${CMAKE_SOURCE_DIR}/tests/check-documented-options.sh $<TARGET_FILE:typwacht>
            ${CMAKE_SOURCE_DIR}/man/typwacht.1 ${CMAKE_SOURCE_DIR}/man/de/typwacht.1)
  set_tests_properties(manpages_options PROPERTIES LABELS unit)
  find_program(TYPWACHT_BASH bash)
  if(TYPWACHT_BASH)
    add_test(NAME completion
      COMMAND ${TYPWACHT_BASH} --norc --noprofile ${CMAKE_SOURCE_DIR}/tests/check-completion.sh
              ${CMAKE_SOURCE_DIR}/completion/typwacht.bash $<TARGET_FILE:typwacht>)
    set_tests_properties(completion PROPERTIES LABELS unit)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME typwacht)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project's address, naming no person; example.org is reserved, so no
# mail sent to it reaches a stranger.
set(CPACK_PACKAGE_CONTACT "typwacht developers <typwacht@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "checks that pictures carry the right extension")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian ships programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Without arguments, typwacht looks at every *.gif, *.jpg and *.jpeg file in
the current folder and judges it by its first ten bytes. Pictures whose
content does not match their extension are reported in German and renamed
to the right extension; empty picture files are deleted. It works like the
DOS utility it was made for, through the bundled command interpreter
typwacht-cmd, which shows the folder with 8.3 short names and carries out
DIR, COPY and REN.
.
Given folders, files or options, it is the extended check: it knows JPEG,
GIF, PNG, WebP, BMP, TIFF, HEIF, AVIF and JPEG XL by their content, renames
mislabelled pictures (sidecar files along) without ever replacing a name,
previews what it would do, walks subfolders, writes JSON Lines for scripts
and tells by its exit status whether anything is left to look at.")

# dpkg-shlibdeps needs `file` as well; without either, the dependencies of
# the dynamically linked typwacht are given by hand (typwacht-cmd is static).
find_program(TYPWACHT_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TYPWACHT_FILE_COMMAND file)
if(TYPWACHT_DPKG_SHLIBDEPS AND TYPWACHT_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

# Everything `cmake --install` installs, and the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
