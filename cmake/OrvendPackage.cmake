# The Debian package (tools/make-package builds it): everything installed,
# under /usr. Its version is the project's; its dependencies are what
# dpkg-shlibdeps finds the programs and libraries need. It has no maintainer
# scripts: installing it registers nothing; a user registers the conduit with
# orvendreg in their own HotSync home.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVEND_DEBIAN_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${ORVEND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HotSync conduit that carries prediction models to Palm handhelds")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Orvend carries linear-logistic prediction models, written as XML model
descriptions, to Palm OS handhelds, where the Orvend handheld application
shows and evaluates them. At each HotSync the conduit liborvendsync.so reads
the model descriptions named in its model list, flattens them into five
tables and replaces five Palm databases on the handheld.
.
The package holds the conduit and these programs:
 - orvendreg registers the conduit with the Conduit Manager, or removes it;
 - hotsync, the HotSync Manager for Linux, runs HotSyncs into a handheld kept
   as a folder of standard .pdb files, chooses each conduit's action, and
   keeps and shows the log and a history of the last syncs;
 - orvend-inspect shows and checks the models a handheld holds;
 - orvend-export writes a handheld's models back as model descriptions;
 - orvend-check checks model descriptions before a sync.
With --json, hotsync, orvend-inspect, orvend-export and orvend-check report
as JSON documents described in /usr/share/doc/orvend/json.md.")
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
# An install that strips (cpack's, or cmake --install --strip) also drops the
# .comment and .note sections, as Debian's own packages do: they name the
# compiler and are no use at run time. This rule comes after every
# subdirectory's, so it sees each program and library installed.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    set(orvend_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(GLOB orvend_elf_files "${orvend_root}/@ORVEND_INSTALL_BINDIR@/*"
                               "${orvend_root}/@ORVEND_INSTALL_PRIVLIBDIR@/*.so")
    foreach(elf IN LISTS orvend_elf_files)
      execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment
                              --remove-section=.note "${elf}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "objcopy could not drop the .comment section of ${elf}")
      endif()
    endforeach()
  endif()
]] orvend_drop_comments @ONLY)
install(CODE "${orvend_drop_comments}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/OrvendDebNoScripts.cmake)
set(CPACK_SOURCE_IGNORE_FILES "/build" "/out/" "/demo/" "/\\\\.git")
include(CPack)
