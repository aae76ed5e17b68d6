# The install layout, relative to the prefix, so that one tree works from any
# prefix (/usr for the package, ./out for the demo):
#
#   bin/                          hotsync, orvendreg, orvend-inspect,
#                                 orvend-export, orvend-check
#   lib/orvend/                   our shared libraries and the conduit
#                                 liborvendsync.so (the path orvendreg registers)
#   share/man/man1/, man5/        the programs' man pages, the formats'
#   share/orvend/                 the model description schema
#   share/bash-completion/completions/
#   share/doc/orvend/             READMEs, examples/
#
# Programs find the private libraries through RUNPATH $ORIGIN/../lib/orvend,
# the libraries find each other through $ORIGIN. Nothing static is installed.
include(GNUInstallDirs)
set(ORVEND_INSTALL_BINDIR bin)
set(ORVEND_INSTALL_PRIVLIBDIR lib/orvend)
set(ORVEND_INSTALL_MANDIR share/man)
set(ORVEND_INSTALL_DOCDIR share/doc/orvend)
set(ORVEND_INSTALL_DATADIR share/orvend)
set(ORVEND_INSTALL_COMPLETIONDIR share/bash-completion/completions)

# Programs installed under bin/.
function(orvend_install_programs)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/orvend")
    install(TARGETS ${target} RUNTIME DESTINATION ${ORVEND_INSTALL_BINDIR})
  endforeach()
endfunction()

# Shared libraries installed under lib/orvend/, beside each other.
function(orvend_install_libraries)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${ORVEND_INSTALL_PRIVLIBDIR})
  endforeach()
endfunction()
