# ctest -P script: what the DLL imports and what it carries.
#   cmake -DOBJDUMP=<objdump> -DNM=<nm> -DMODULE=<vekpng.dll> -P check_driver_imports.cmake
# - It imports from the host library, the localisation library, KERNEL32 and
#   the C runtime only: USER32 and VERSION are loaded at run time from the
#   system directory when the version warning needs them, and a static
#   import of either would make every host load it (or let a planted copy
#   beside the host be loaded).
# - No thread-local slots and no process-wide error mode: a slot taken at
#   every load is never given back, and the error mode is the host's.
# - No code that throws or unwinds exceptions: nothing in the driver may
#   depend on an unwinder, which another DLL in the process can take over.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
string(REPLACE "DLL Name: " "" names "${names}")
set(allowed zrloc.dll zrtiffn.dll KERNEL32.dll msvcrt.dll)
set(failures "")
foreach(name IN LISTS names)
  if(NOT name IN_LIST allowed)
    string(APPEND failures "imports ${name}\n")
  endif()
endforeach()
foreach(function TlsAlloc SetErrorMode)
  if(dump MATCHES "[ \t][0-9]+[ \t]+${function}\n")
    string(APPEND failures "imports ${function}\n")
  endif()
endforeach()

execute_process(COMMAND ${NM} ${MODULE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${MODULE} failed")
endif()
foreach(symbol ___cxa_throw ___cxa_rethrow __Unwind_RaiseException ___cxa_guard_acquire)
  if(symbols MATCHES "[ \t]${symbol}\n")
    string(APPEND failures "contains ${symbol}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${MODULE}:\n${failures}")
endif()
message(STATUS "${MODULE}: imports ${names}; no thread slots, no process error mode, no exceptions")
