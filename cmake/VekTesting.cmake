# vek_add_suite(NAME SOURCES ... LIBS ...)
# One GoogleTest executable. Natively each test is registered on its own;
# under wine the whole executable is one CTest entry, since every wine start
# costs time.
include(GoogleTest)
function(vek_add_suite name)
  cmake_parse_arguments(S "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${S_SOURCES})
  target_link_libraries(${name} PRIVATE ${S_LIBS} GTest::gtest_main)
  # Internal headers come with the layer libraries a suite links.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VEK_CORPUS_DIR="${VEK_CORPUS_DIR_NATIVE}")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    # Each case carries its suite's name as a label, so a preset can run whole suites.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 LABELS ${name})
  endif()
endfunction()
