# Install rules and the Debian packages: quillor-common (quillor-dbinit, the
# installation settings' template, the documentation), quillor-server (the
# service with its unit, account and folders) and quillor-client (the
# workstation and quillor-sign). scripts/package builds them.
include(GNUInstallDirs)

set(QUILLOR_MAINTAINER "Orvane <quillor@orvane.example>")
set(quillor_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(quillor_generated ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS quillor-dbinit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT common)
install(TARGETS quillor-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(TARGETS quillor-client quillor-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)

# Templates that the server package's scripts, or the administrator, copy to
# /etc/quillor: nothing under /etc belongs to a package, because the programs
# write passwords of their own into these files.
install(FILES ${quillor_packaging}/quillor-install.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quillor COMPONENT common)
install(FILES ${quillor_packaging}/quillor-server.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quillor COMPONENT server)

# The packaged unit is the one INSTALL writes, for the installed program and
# the service's own account.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
file(READ ${CMAKE_SOURCE_DIR}/server/shell/quillor-server.service.in quillor_unit)
string(REPLACE "@QUILLOR_UNIT_EXEC@" "\"${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillor-server\"" quillor_unit "${quillor_unit}")
string(REPLACE "@QUILLOR_UNIT_WORKDIR@" "/var/lib/quillor" quillor_unit "${quillor_unit}")
string(REPLACE "@QUILLOR_UNIT_USER@" "quillor" quillor_unit "${quillor_unit}")
string(REPLACE "@QUILLOR_UNIT_GROUP@" "quillor" quillor_unit "${quillor_unit}")
file(CONFIGURE OUTPUT ${quillor_generated}/quillor-server.service CONTENT "${quillor_unit}" @ONLY)
install(FILES ${quillor_generated}/quillor-server.service
  DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${quillor_packaging}/quillor.sysusers
  DESTINATION lib/sysusers.d RENAME quillor.conf COMPONENT server)
install(FILES ${quillor_packaging}/quillor.tmpfiles
  DESTINATION lib/tmpfiles.d RENAME quillor.conf COMPONENT server)

install(FILES ${quillor_packaging}/quillor-client.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)

# Each package carries its copyright and changelog; the common one the README.
configure_file(${quillor_packaging}/changelog.in ${quillor_generated}/changelog @ONLY)
execute_process(COMMAND gzip -9nkf ${quillor_generated}/changelog)
foreach(component common server client)
  install(FILES ${quillor_packaging}/copyright ${quillor_generated}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillor-${component} COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillor-common COMPONENT common)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common server client)
set(CPACK_PACKAGE_NAME quillor)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "${QUILLOR_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

# The programs open the Firebird client with dlopen and run the outside tools,
# so none of these is found by the library scan.
set(quillor_version_dep "(= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_COMMON_PACKAGE_NAME quillor-common)
# The windows of both programs speak Polish with Qt's own translations.
set(CPACK_DEBIAN_COMMON_PACKAGE_DEPENDS
  "libfbclient2, firebird3.0-server-core, firebird3.0-utils, pdftk-java, poppler-utils, poppler-data, qt6-translations-l10n")
set(CPACK_COMPONENT_COMMON_DESCRIPTION "Quillor e-documents: shared tools and documentation
Quillor turns the invoices an invoicing program prints to PDF into signed
e-documents kept in a Firebird database and mailed by a dispatch server.

This package holds quillor-dbinit, which creates and seeds a database (a file
of the embedded engine or one on a Firebird server) and grants a database
user the rights the programs need, the template of the installation settings
and the documentation.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quillor-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "quillor-common ${quillor_version_dep}, systemd")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "firebird3.0-server")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${quillor_generated}/postinst ${quillor_generated}/prerm ${quillor_generated}/postrm)
configure_file(${quillor_packaging}/server-postinst ${quillor_generated}/postinst COPYONLY)
configure_file(${quillor_packaging}/server-prerm ${quillor_generated}/prerm COPYONLY)
configure_file(${quillor_packaging}/server-postrm ${quillor_generated}/postrm COPYONLY)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Quillor e-documents: dispatch server
The dispatch server mails the stored e-documents to the customers, uploads
those queued for FTP servers, keeps a log, mails notices to an administrator
and tells the workstations where the database is.

It runs as the systemd service quillor-server under the account quillor;
the first installation creates that account, the installation settings, the
server configuration in /etc/quillor and the embedded database in
/var/lib/quillor. Start it with: systemctl enable --now quillor-server")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME quillor-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "quillor-common ${quillor_version_dep}, pdftk-java, poppler-utils, poppler-data")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "printer-driver-cups-pdf, xdg-utils")
# OpenSC's PKCS#11 module reads the signing keys of smart cards.
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "opensc")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "Quillor e-documents: workstation
The clerk's program: from the invoices printed to PDF, split, addressed by a
document profile, watermarked and signed, to a stored package, with dialogs
for profiles, customers, users and settings and a browser over the archive.

quillor-sign is its signing application: it writes detached CAdES-BES
signatures with the clerk's key on a smart card or token (PKCS#11) or in a
file, optionally time-stamped by an RFC 3161 authority.")

include(CPack)
