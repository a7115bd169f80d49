# ctest -P script: the module's run path is $ORIGIN alone. An absolute
# directory there (the build tree, say) would let whoever can write to it
# later place libraries the installed module then loads.
#   cmake -DMODULE=<file> -DREADELF=<readelf> -P CheckRunpath.cmake
execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*" entries "${dynamic}")
if(NOT entries STREQUAL "(RUNPATH)            Library runpath: [$ORIGIN]")
  message(FATAL_ERROR "${MODULE}: run path entries are '${entries}', expected RUNPATH [$ORIGIN] only")
endif()
message(STATUS "${MODULE}: RUNPATH [$ORIGIN]")
