# `make package`: a Debian package of the installed tree under /usr, so that
# /usr/bin/tavrel finds its resources in /usr/share/tavrel (packaged mode).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tavrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tavrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Man pages are installed compressed, as Debian's policy asks.
set(TAVREL_MAN_PAGES tavrel init_plasmids_db init_primers_db sequence_aligner)
set(TAVREL_COMPRESSED_MAN_PAGES)
foreach(page ${TAVREL_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/packaging/man/${page}.1)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${source} > ${compressed}
    DEPENDS ${source})
  list(APPEND TAVREL_COMPRESSED_MAN_PAGES ${compressed})
endforeach()
add_custom_target(tavrel_man_pages ALL DEPENDS ${TAVREL_COMPRESSED_MAN_PAGES})
install(FILES ${TAVREL_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavrel developers <developers@tavrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local plasmid-map workbench served to the browser")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tavrel serves a browser-based plasmid map editor on 127.0.0.1:8080: feature annotation, "
    "restriction sites, ORFs and translation, SnapGene and GenBank import, a plasmid library, "
    "a PCR primer collection, a binding-site scanner and a sequence aligner for Sanger reads.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are read off the binaries; the programs the service
# starts are named here (one list, so a new one is added in one place).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/runtime-programs.txt TAVREL_RUNTIME_PROGRAM_LIST REGEX "^[^#]")
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${TAVREL_RUNTIME_PROGRAM_LIST})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
