# orvend_add_gtest(NAME [SERIAL] SOURCES a.cpp b.cpp LIBS x y)
# One gtest binary per library under test, each test case registered with ctest,
# each run under the watchdog of tests/support/src/TestMain.cpp. SERIAL: its
# tests measure time, and run while no other test does.
function(orvend_add_gtest name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvend_test_files
    orvend_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ORVEND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVEND_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1"
    ${serial})
endfunction()

# orvend_shared_library(target)
# One of our shared libraries: everything in it is hidden except what its
# headers mark with <TARGET>_EXPORT (from the generated "<target>/Export.h"),
# so that it exports its interface and nothing else, and it installs into
# lib/orvend/. Template code of the standard library instantiated inside stays
# inside too (cmake/private-std.map): libstdc++ gives its namespace default
# visibility, which would otherwise export every such instantiation.
include(GenerateExportHeader)
function(orvend_shared_library target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  string(TOUPPER ${target} upper)
  set(dir ${PROJECT_BINARY_DIR}/generated/export)
  generate_export_header(${target}
    EXPORT_MACRO_NAME ${upper}_EXPORT
    EXPORT_FILE_NAME ${dir}/${target}/Export.h)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${dir}>)
  set(map ${PROJECT_SOURCE_DIR}/cmake/private-std.map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  orvend_install_libraries(${target})
endfunction()
