# The Debian package, made by `cpack -G DEB` in the build folder from the
# install rules, plus what a package alone does: the port capability and its docs.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME brimfell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brimfell)
set(CPACK_PACKAGE_CONTACT "Brimfell <contact@brimfell.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "petit serveur web de bureau et miroir d'un site de mise à jour")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Lintian refuses unstripped programs; the debugging symbols stay in the build folder.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brimfell.example/)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Brimfell publie un dossier sur le réseau local en HTTP/1.1 et montre les
connexions ouvertes dans une fenêtre rangée dans la zone de notification.
Il tient aussi ce dossier à jour depuis un site de mise à jour de logiciels,
depuis sa fenêtre ou chaque nuit par un service système.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap, the system user's and folder's makers and the units' helpers for the maintainer
# scripts; Qt's French texts and the dialogs' font are data, which no library
# dependency brings; libcurl is loaded at the first mirror run (dlopen), where
# the library scan cannot see it: the version is the one built against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, systemd-sysusers, systemd-tmpfiles, init-system-helpers (>= 1.54~), \
qt6-translations-l10n, fonts-urw-base35, libcurl4 (>= ${CURL_VERSION_STRING})")

set(BRIMFELL_DEBIAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)

block()
  set(CMAKE_INSTALL_FULL_BINDIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/postinst.in ${BRIMFELL_DEBIAN_DIR}/postinst @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endblock()
# The administrator's files: an upgrade keeps their changes, a purge removes them.
file(WRITE ${BRIMFELL_DEBIAN_DIR}/conffiles "/etc/brimfell/registry.reg\n/etc/default/brimfell-mirror\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${BRIMFELL_DEBIAN_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
  ${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${BRIMFELL_DEBIAN_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's place for a package's licence and history (the version has no Debian
# revision, so the history of a native package), compressed the way its tools do
# it: no name, no time stamp, so the package is reproducible.
execute_process(
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  OUTPUT_FILE ${BRIMFELL_DEBIAN_DIR}/changelog.gz
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${BRIMFELL_DEBIAN_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brimfell)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/registry.example.reg
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brimfell/examples RENAME registry.reg)
# A package's manual pages are compressed; `cmake --install` leaves them as written.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/compress_manual.cmake)

include(CPack)
