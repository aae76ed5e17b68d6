# Writes one program's man page, gzipped, from its --help and --version
# through help2man. Run at build time by the rule in doc/CMakeLists.txt:
#
#   cmake -DPROGRAM=path -DNAME=hotsync -DSUMMARY=text -DVERSION=x.y.z
#         -DHELP2MAN=path [-DINCLUDE=file.h2m] -DWORK=dir -DOUT=file.1.gz
#         -P OrvendManPage.cmake
#
# The program runs in an empty HotSync home of its own under WORK, so that
# asking it for its help can never read or change the user's registry.
foreach(var PROGRAM NAME SUMMARY VERSION HELP2MAN WORK OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "OrvendManPage: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(ENV{HOME} "${WORK}/home")
set(ENV{HOTSYNC_HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/home")
set(ENV{HOTSYNC_USER} "man")
set(ENV{LC_ALL} "C")
# A sanitizer build's programs are run too; a leak report would only add noise.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

execute_process(COMMAND "${PROGRAM}" --help
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE help_rc OUTPUT_VARIABLE help_text
  ERROR_VARIABLE help_err TIMEOUT 60)
if(NOT help_rc EQUAL 0 OR NOT help_text MATCHES "[Uu]sage")
  # The page is left out (and installed only when it exists) rather than
  # written from whatever the program did with the word.
  message(WARNING "${NAME} --help printed no usage text (exit ${help_rc}); "
                  "its man page is not generated")
  file(REMOVE "${OUT}")
  return()
endif()

set(version_args)
execute_process(COMMAND "${PROGRAM}" --version
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE version_rc OUTPUT_VARIABLE version_text
  ERROR_VARIABLE version_err TIMEOUT 60)
string(FIND "${version_text}" "${VERSION}" version_at)
if(NOT version_rc EQUAL 0 OR version_at EQUAL -1)
  message(STATUS "${NAME} --version does not print ${VERSION}; the man page gives the project's version")
  set(version_args "--version-string=${VERSION}")
endif()

set(include_args)
if(DEFINED INCLUDE AND EXISTS "${INCLUDE}")
  set(include_args "--include=${INCLUDE}")
endif()

# A program with subcommands (its --help lists them under "Subcommands:") gets
# a COMMANDS section: each one's own --help, up to the exit statuses, which
# the program's page gives once.
string(REPLACE ";" "\\;" help_escaped "${help_text}")
string(REPLACE "\n" ";" help_lines "${help_escaped}")
set(subcommands)
set(in_block OFF)
foreach(line IN LISTS help_lines)
  if(line STREQUAL "Subcommands:")
    set(in_block ON)
  elseif(in_block AND line MATCHES "^  ([a-z][a-z0-9-]*)  ")
    list(APPEND subcommands "${CMAKE_MATCH_1}")
  elseif(in_block)
    set(in_block OFF)
  endif()
endforeach()
if(subcommands)
  set(commands "[COMMANDS]\n")
  foreach(sub IN LISTS subcommands)
    execute_process(COMMAND "${PROGRAM}" ${sub} --help
      WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE sub_rc OUTPUT_VARIABLE sub_text
      ERROR_VARIABLE sub_err TIMEOUT 60)
    if(NOT sub_rc EQUAL 0)
      message(FATAL_ERROR "${NAME} ${sub} --help failed (exit ${sub_rc}): ${sub_err}")
    endif()
    string(FIND "${sub_text}" "\nExit status:" end)
    if(NOT end EQUAL -1)
      string(SUBSTRING "${sub_text}" 0 ${end} sub_text)
    endif()
    # Shown as written: roff's escape character doubled, and a line that
    # starts with a dot or an apostrophe kept from being read as a request.
    string(REPLACE "\\" "\\e" sub_text "${sub_text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" sub_text "${sub_text}")
    string(STRIP "${sub_text}" sub_text)
    string(APPEND commands ".SS \"${NAME} ${sub}\"\n.nf\n${sub_text}\n.fi\n")
  endforeach()
  file(WRITE "${WORK}/commands.h2m" "${commands}")
  list(APPEND include_args "--include=${WORK}/commands.h2m")
endif()

execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${SUMMARY}" ${version_args}
          ${include_args} "--output=${WORK}/${NAME}.1" "${PROGRAM}"
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${NAME} (exit ${rc}): ${err}")
endif()
execute_process(COMMAND gzip -9 -n -c "${WORK}/${NAME}.1"
  OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip failed for ${NAME}.1 (exit ${rc}): ${err}")
endif()
