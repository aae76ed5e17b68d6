# The Debian package (tools/make-package builds it): everything installed,
# under /usr. Its version is the project's; its dependencies are what
# dpkg-shlibdeps finds the programs and libraries need. It has no maintainer
# scripts: installing it registers nothing; a user registers the conduit with
# orvendreg in their own HotSync home.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${ORVEND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HotSync conduit that carries prediction models to Palm handhelds")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The conduit liborvendsync.so reads the XML model descriptions named in its
model list, flattens them into five tables and writes five Palm databases
to the handheld at each HotSync. orvendreg registers the conduit with the
Conduit Manager.
.
On Linux the package brings its own stand-ins for the Palm platform: the
hotsync program (the HotSync Manager), a handheld kept as a folder of
standard .pdb files, and orvend-inspect, which shows and checks what
reached a handheld.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps looks for our private libraries here, not among the system's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/platform/codepage ${CMAKE_BINARY_DIR}/platform/condmgr
  ${CMAKE_BINARY_DIR}/platform/desktopui ${CMAKE_BINARY_DIR}/platform/pdbstore
  ${CMAKE_BINARY_DIR}/platform/syncmgr ${CMAKE_BINARY_DIR}/platform/xmldom
  ${CMAKE_BINARY_DIR}/conduit/entry)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/OrvendDebNoScripts.cmake)
set(CPACK_SOURCE_IGNORE_FILES "/build" "/out/" "/demo/" "/\\\\.git")
include(CPack)
