# The project's version, written once in project(), reaches code through one
# generated header: #include "orvend/Version.h" (ORVEND_VERSION, "1.0.0.1").
# Link orvend_version to see it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
  ${PROJECT_BINARY_DIR}/generated/include/orvend/Version.h @ONLY)
add_library(orvend_version INTERFACE)
target_include_directories(orvend_version INTERFACE
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated/include>)
