# Fails unless the library at LIBRARY defines exactly the five entry points
# in its dynamic symbol table.
execute_process(COMMAND nm -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${listing}")
set(found "")
foreach(name ${names})
  string(STRIP "${name}" name)
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected ConfigureConduit GetConduitInfo GetConduitName GetConduitVersion OpenConduit)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
