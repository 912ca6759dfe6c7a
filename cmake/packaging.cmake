# Installation and the Debian package.
#
# The program reads Quillox.cfg from the directory of its executable, as the
# kernel resolves it, so the executable lives in lib/quillox beside a link to
# the configuration in the system's configuration directory, and bin/quillox
# is a link to the executable.
include(GNUInstallDirs)

set(QUILLOX_PROGRAM_DIR lib/quillox)
set(QUILLOX_CONFIG_DIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/quillox")

install(TARGETS quillox RUNTIME DESTINATION ${QUILLOX_PROGRAM_DIR})
install(FILES doc/quillox.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE "
  set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${QUILLOX_PROGRAM_DIR}/quillox
       \"\${prefix}/${CMAKE_INSTALL_BINDIR}/quillox\" SYMBOLIC)
  file(CREATE_LINK \"${QUILLOX_CONFIG_DIR}/Quillox.cfg\"
       \"\${prefix}/${QUILLOX_PROGRAM_DIR}/Quillox.cfg\" SYMBOLIC)
  # A configuration already in place is the sysop's own: it stays as it is.
  if(EXISTS \"\$ENV{DESTDIR}${QUILLOX_CONFIG_DIR}/Quillox.cfg\")
    message(STATUS \"Keeping: \$ENV{DESTDIR}${QUILLOX_CONFIG_DIR}/Quillox.cfg\")
  else()
    file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/doc/Quillox.cfg\" DESTINATION \"${QUILLOX_CONFIG_DIR}\")
  endif()
")

set(CPACK_PACKAGE_NAME quillox)
set(CPACK_PACKAGE_VERSION 1.3b)
set(CPACK_PACKAGE_CONTACT "Quillox maintainers <maintainers@quillox.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes the mail bundles of a FidoNet-style node")
set(CPACK_PACKAGE_DESCRIPTION "A tosser calls quillox once for every outbound bundle, instead of
calling an archiver itself. It reads the destination from the packet
header, picks that link's settings, makes the link's filebox or deletes
its aged bundles, names the bundle, runs the configured archiver and
passes its exit code back to the tosser.")
# Files in absolute places (the configuration) go through DESTDIR, so that the
# package holds them where the install rules put them.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS 7zip)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# dpkg keeps a sysop's changes to a conffile across upgrades and asks before
# replacing them.
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles" "${QUILLOX_CONFIG_DIR}/Quillox.cfg\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles")
include(CPack)
