# Reads the import table of PROGRAM with OBJDUMP and fails unless every
# import from MODULE (a DLL file name) is by ordinal, and the ordinals are
# exactly EXPECTED (a ;-list, ascending): those of the operations the probe
# calls.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REPLACE "." "\\." module_pattern "${MODULE}")
string(REGEX MATCH "DLL Name: ${module_pattern}\n[^\n]*\n(([ \t]+[0-9a-fA-F]+[^\n]*\n)*)" block "${dump}")
set(entries "${CMAKE_MATCH_1}")
if(entries STREQUAL "")
  message(FATAL_ERROR "no imports from ${MODULE} in ${PROGRAM}:\n${dump}")
endif()
string(REGEX REPLACE "\n$" "" entries "${entries}")
string(REPLACE "\n" ";" lines "${entries}")
set(ordinals "")
foreach(line IN LISTS lines)
  # An import by ordinal shows its number and "<none>" where a name would be.
  if(NOT line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+([0-9]+)[ \t]+<none>[ \t]*$")
    message(FATAL_ERROR "${MODULE} import by name, not ordinal: '${line}'")
  endif()
  list(APPEND ordinals ${CMAKE_MATCH_1})
endforeach()
list(SORT ordinals COMPARE NATURAL)
if(NOT ordinals STREQUAL EXPECTED)
  message(FATAL_ERROR "${MODULE} ordinals imported: ${ordinals}; expected: ${EXPECTED}")
endif()
message(STATUS "${MODULE} imported by ordinal only: ${ordinals}")
