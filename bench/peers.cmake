# The peers vekpng-bench measures itself against, as imported (or alias)
# targets: ZLIB::ZLIB, PNG::PNG, vek::spng, vek::deflate, vek::wuffs.
# Natively zlib, libpng, libspng and libdeflate are Debian's packages. For
# the 32-bit Windows build zlib is Debian's mingw package and the others are
# compiled from their released sources with the driver's compiler and flags,
# so that the ratios compare like with like; wuffs, which Debian does not
# package, is compiled from its sources in both builds. A peer other than
# zlib that is missing is skipped with a message; VEK_BENCH_PEERS lists those
# that are there.
set(VEK_BENCH_PEERS "")

function(vek_bench_found name)
  set(VEK_BENCH_PEERS ${VEK_BENCH_PEERS} ${name} PARENT_SCOPE)
endfunction()

set(VEK_PEERS_DIR "${PROJECT_SOURCE_DIR}/../shared/peers" CACHE PATH "Peer library sources for the benchmark")
get_filename_component(VEK_PEERS_DIR "${VEK_PEERS_DIR}" ABSOLUTE)

# Peer code is not ours: built without the project's warning flags, and
# marked as outside code for whatever puts project flags on targets.
function(vek_peer_library target)
  add_library(${target} STATIC ${ARGN})
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -w)
  set_property(TARGET ${target} PROPERTY VEK_OUTSIDE_CODE TRUE)
endfunction()

# wuffs: one C file, with the modules its PNG decoder needs. The bench's own
# files include it too, for the declarations (the same modules, without
# WUFFS_IMPLEMENTATION). On i686 it has no SIMD code of its own.
set(wuffs_dir ${VEK_PEERS_DIR}/wuffs-0.4)
if(EXISTS ${wuffs_dir}/wuffs-v0.4.c)
  vek_peer_library(vek_peer_wuffs ${wuffs_dir}/wuffs-v0.4.c)
  target_include_directories(vek_peer_wuffs PUBLIC ${wuffs_dir})
  target_compile_definitions(vek_peer_wuffs PRIVATE WUFFS_IMPLEMENTATION
                             PUBLIC WUFFS_CONFIG__MODULES WUFFS_CONFIG__MODULE__BASE WUFFS_CONFIG__MODULE__ADLER32
                                    WUFFS_CONFIG__MODULE__CRC32 WUFFS_CONFIG__MODULE__DEFLATE
                                    WUFFS_CONFIG__MODULE__ZLIB WUFFS_CONFIG__MODULE__PNG)
  add_library(vek::wuffs ALIAS vek_peer_wuffs)
  vek_bench_found(wuffs)
else()
  message(STATUS "vekpng-bench: no wuffs sources at ${wuffs_dir}, wuffs is skipped")
endif()

if(NOT WIN32)
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  vek_bench_found(ZLIB)
  vek_bench_found(PNG)
  foreach(peer spng deflate)
    set(header ${peer}.h)
    if(peer STREQUAL "deflate")
      set(header libdeflate.h)
    endif()
    find_library(VEK_${peer}_LIBRARY ${peer})
    find_path(VEK_${peer}_INCLUDE_DIR ${header})
    if(VEK_${peer}_LIBRARY AND VEK_${peer}_INCLUDE_DIR)
      add_library(vek::${peer} UNKNOWN IMPORTED)
      set_target_properties(vek::${peer} PROPERTIES IMPORTED_LOCATION ${VEK_${peer}_LIBRARY}
                                                    INTERFACE_INCLUDE_DIRECTORIES ${VEK_${peer}_INCLUDE_DIR})
      vek_bench_found(${peer})
    else()
      message(STATUS "vekpng-bench: lib${peer} not found, its figures are skipped")
    endif()
  endforeach()
  return()
endif()

# zlib is the one peer every command needs (it checks our streams). The
# static library, found by its own name: the bench, like the driver, ships
# no runtime DLLs, and a plain find_package(ZLIB) elsewhere in the tree may
# already have cached the import library.
find_library(VEK_ZLIB_STATIC_LIBRARY libz.a)
find_path(VEK_ZLIB_INCLUDE_DIR zlib.h)
if(NOT VEK_ZLIB_STATIC_LIBRARY OR NOT VEK_ZLIB_INCLUDE_DIR)
  message(FATAL_ERROR "vekpng-bench: no i686 zlib; install Debian's libz-mingw-w64-dev (scripts/install-deps)")
endif()
if(NOT TARGET ZLIB::ZLIB)
  add_library(ZLIB::ZLIB STATIC IMPORTED)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${VEK_ZLIB_STATIC_LIBRARY}
                                              INTERFACE_INCLUDE_DIRECTORIES ${VEK_ZLIB_INCLUDE_DIR})
endif()
vek_bench_found(ZLIB)

set(png_dir ${VEK_PEERS_DIR}/libpng-1.6.39)
if(EXISTS ${png_dir}/png.c)
  file(GLOB png_sources ${png_dir}/png*.c)
  configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt ${CMAKE_CURRENT_BINARY_DIR}/peers/libpng/pnglibconf.h
                 COPYONLY)
  vek_peer_library(vek_peer_png ${png_sources})
  target_include_directories(vek_peer_png PUBLIC ${png_dir} ${CMAKE_CURRENT_BINARY_DIR}/peers/libpng)
  target_link_libraries(vek_peer_png PUBLIC ZLIB::ZLIB)
  add_library(PNG::PNG ALIAS vek_peer_png)
  vek_bench_found(PNG)
else()
  message(STATUS "vekpng-bench: no libpng sources at ${png_dir}, libpng is skipped")
endif()

set(spng_dir ${VEK_PEERS_DIR}/libspng-0.7.3)
if(EXISTS ${spng_dir}/spng/spng.c)
  vek_peer_library(vek_peer_spng ${spng_dir}/spng/spng.c)
  target_include_directories(vek_peer_spng PUBLIC ${spng_dir}/spng)
  # With its SSE2 unfilters: the driver takes its own SSE2 paths wherever
  # the processor has them (chosen at run time), so the peer gets the same
  # instructions, as it has on x86-64.
  target_compile_definitions(vek_peer_spng PUBLIC SPNG_STATIC)
  target_compile_options(vek_peer_spng PRIVATE -msse2)
  target_link_libraries(vek_peer_spng PUBLIC ZLIB::ZLIB)
  add_library(vek::spng ALIAS vek_peer_spng)
  vek_bench_found(spng)
else()
  message(STATUS "vekpng-bench: no libspng sources at ${spng_dir}, libspng is skipped")
endif()

set(deflate_dir ${VEK_PEERS_DIR}/libdeflate-1.14)
if(EXISTS ${deflate_dir}/libdeflate.h)
  file(GLOB deflate_sources ${deflate_dir}/lib/*.c ${deflate_dir}/lib/x86/*.c)
  vek_peer_library(vek_peer_deflate ${deflate_sources})
  target_include_directories(vek_peer_deflate PUBLIC ${deflate_dir})
  add_library(vek::deflate ALIAS vek_peer_deflate)
  vek_bench_found(deflate)
else()
  message(STATUS "vekpng-bench: no libdeflate sources at ${deflate_dir}, libdeflate is skipped")
endif()
