# What every fuzz target needs, on the fuzz build (with libFuzzer) and on the
# replay builds (with fuzz/replay_main.cpp): the driver linked in, the host
# helpers, and the peers the checks use where the build has them. zlib and
# libpng are native only, as in the test suites.
find_package(ZLIB QUIET)
find_package(PNG QUIET)

function(vek_fuzz_target target source)
  get_filename_component(name ${source} NAME_WE)
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src
                                               ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE vekpng_core vekhost_common zrtiffn)
  if(NOT WIN32 AND ZLIB_FOUND)
    target_compile_definitions(${target} PRIVATE VEK_FUZZ_ZLIB)
    target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  endif()
  if(NOT WIN32 AND PNG_FOUND AND name STREQUAL "fuzz_page_write")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/libpng_rows.cpp)
    target_compile_definitions(${target} PRIVATE VEK_FUZZ_LIBPNG)
    target_link_libraries(${target} PRIVATE PNG::PNG)
  endif()
endfunction()
