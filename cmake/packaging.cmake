# Installation and the Debian package.
#
# The programs read Quillox.cfg from the directory of their executable, as
# the kernel resolves it, so the executables live in lib/quillox beside a
# link to the configuration in the system's configuration directory, and bin/
# holds a link to each executable.
include(GNUInstallDirs)

set(QUILLOX_PROGRAM_DIR lib/quillox)
set(QUILLOX_CONFIG_DIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/quillox")
set(QUILLOX_LOGROTATE_DIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d")
set(QUILLOX_LOG_DIR "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/log/quillox")
set(QUILLOX_SPOOL_DIR "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/spool/quillox")
set(QUILLOX_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/packaging")

# Installs a program of the package: its executable in the program directory,
# without the compilers' .comment section, which nothing reads, and a link to
# it in bin/.
if(CMAKE_OBJCOPY)
  set(QUILLOX_OBJCOPY "${CMAKE_OBJCOPY}")
else()
  find_program(QUILLOX_OBJCOPY objcopy REQUIRED)
endif()
function(quillox_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${QUILLOX_PROGRAM_DIR})
  set(name "$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    execute_process(COMMAND \"${QUILLOX_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLOX_PROGRAM_DIR}/${name}\"
      COMMAND_ERROR_IS_FATAL ANY)
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK ../${QUILLOX_PROGRAM_DIR}/${name} \"\${bin}/${name}\" SYMBOLIC)
  ")
endfunction()

# Installs a configuration file as directory/name. One already in place is
# the sysop's own: it stays as it is.
function(quillox_install_config source directory name)
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}${directory}/${name}\")
      message(STATUS \"Keeping: \$ENV{DESTDIR}${directory}/${name}\")
    else()
      file(INSTALL DESTINATION \"${directory}\" TYPE FILE RENAME \"${name}\" FILES \"${source}\")
    endif()
  ")
endfunction()

# The sample configuration, the logrotate file and the maintainer scripts
# name the package's files and directories as they are for the prefix /usr.
# Under another prefix they get the installation's own.
function(quillox_generate source output)
  file(READ "${source}" text)
  string(REPLACE /etc/quillox/Quillox.cfg "${QUILLOX_CONFIG_DIR}/Quillox.cfg" text "${text}")
  string(REPLACE /etc/logrotate.d/quillox "${QUILLOX_LOGROTATE_DIR}/quillox" text "${text}")
  string(REPLACE /var/log/quillox "${QUILLOX_LOG_DIR}" text "${text}")
  string(REPLACE /var/spool/quillox "${QUILLOX_SPOOL_DIR}" text "${text}")
  file(WRITE "${output}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

quillox_generate(doc/Quillox.cfg "${QUILLOX_GENERATED_DIR}/Quillox.cfg")
quillox_generate(doc/quillox.logrotate "${QUILLOX_GENERATED_DIR}/quillox.logrotate")
quillox_generate(cmake/debian/postinst "${QUILLOX_GENERATED_DIR}/debian/postinst")
quillox_generate(cmake/debian/postrm "${QUILLOX_GENERATED_DIR}/debian/postrm")
quillox_generate(cmake/debian/README.Debian "${QUILLOX_GENERATED_DIR}/README.Debian")

quillox_install_program(quillox)
quillox_install_program(quillox-check)
install(CODE "
  file(CREATE_LINK \"${QUILLOX_CONFIG_DIR}/Quillox.cfg\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLOX_PROGRAM_DIR}/Quillox.cfg\" SYMBOLIC)
")
# Debian's policy wants the man pages and the changelog compressed by
# gzip -9n: without the file's name and time, the same bytes every build.
find_program(QUILLOX_GZIP gzip REQUIRED)
set(compressed)
foreach(source doc/quillox.1 doc/quillox-check.1 cmake/debian/changelog)
  get_filename_component(name "${source}" NAME)
  set(output "${QUILLOX_GENERATED_DIR}/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND sh -c "\"$0\" -9nc \"$1\" >\"$2\"" "${QUILLOX_GZIP}" "${CMAKE_CURRENT_SOURCE_DIR}/${source}" "${output}"
    DEPENDS "${source}" VERBATIM)
  list(APPEND compressed "${output}")
endforeach()
add_custom_target(quillox_compressed_documents ALL DEPENDS ${compressed})
install(FILES "${QUILLOX_GENERATED_DIR}/quillox.1.gz" "${QUILLOX_GENERATED_DIR}/quillox-check.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(QUILLOX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillox)
install(FILES cmake/debian/copyright "${QUILLOX_GENERATED_DIR}/changelog.gz"
        "${QUILLOX_GENERATED_DIR}/README.Debian" DESTINATION ${QUILLOX_DOC_DIR})
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME quillox)
quillox_install_config("${QUILLOX_GENERATED_DIR}/Quillox.cfg" "${QUILLOX_CONFIG_DIR}" Quillox.cfg)
quillox_install_config("${QUILLOX_GENERATED_DIR}/quillox.logrotate" "${QUILLOX_LOGROTATE_DIR}" quillox)
# The directories that the sample configuration names. A run creates a
# link's filebox, one level only, so the level above it must be there.
install(DIRECTORY DESTINATION "${QUILLOX_LOG_DIR}")
install(DIRECTORY DESTINATION "${QUILLOX_SPOOL_DIR}/boxes")
install(DIRECTORY DESTINATION "${QUILLOX_SPOOL_DIR}/flags")

set(CPACK_PACKAGE_NAME quillox)
set(CPACK_PACKAGE_VERSION "${QUILLOX_VERSION}")
set(CPACK_PACKAGE_CONTACT "Quillox maintainers <maintainers@quillox.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes the mail bundles of a FidoNet-style node")
set(CPACK_PACKAGE_DESCRIPTION "A tosser calls quillox once for every outbound bundle, instead of
calling an archiver itself. It reads the destination from the packet
header, picks that link's settings, makes the link's filebox or deletes
its aged bundles, names the bundle, runs the configured archiver and
passes its exit code back to the tosser.")
# Files in absolute places (the configuration, the state directories) go
# through DESTDIR, so that the package holds them where the install rules
# put them.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sample configuration packs with its /usr/bin/7zz. Debian's binkd
# brings the user ftn, whom the postinst gives the spool, and crashmail is the
# tosser that README.Debian sets up.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS 7zip)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# dpkg keeps a sysop's changes to a conffile across upgrades and asks before
# replacing them; it removes conffiles only when the package is purged.
file(WRITE "${QUILLOX_GENERATED_DIR}/debian/conffiles"
  "${QUILLOX_CONFIG_DIR}/Quillox.cfg\n${QUILLOX_LOGROTATE_DIR}/quillox\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${QUILLOX_GENERATED_DIR}/debian/conffiles;${QUILLOX_GENERATED_DIR}/debian/postinst"
  "${QUILLOX_GENERATED_DIR}/debian/postrm;${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
# CPack's Installed-Size counts what the links in bin/ lead to a second time;
# the package gets the size as dpkg-gencontrol reckons it instead.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb_installed_size.cmake")
include(CPack)
