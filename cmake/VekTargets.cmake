# How the project's own targets are built, apart from what each one says.

# vek_layer_includes(TARGET LAYER): the layer's headers are included as
# "LAYER/name.h" by the layer itself and by whatever links it, and by nothing
# else. Each layer gets an include root of its own that holds only a link to
# its folder, so a layer that reaches up to one it does not link fails to
# compile instead of quietly growing a cycle.
function(vek_layer_includes target layer)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  if(NOT EXISTS ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vek_public_header_root(TARGET ROOT HEADER...): the target and whatever
# links it include the listed public headers ("vekpng/name.h") and no
# other, through an include root of its own that holds links to those alone.
function(vek_public_header_root target root_name)
  set(root ${CMAKE_BINARY_DIR}/layers/${root_name})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${root}/${header})
      get_filename_component(dir ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/include/${header} ${root}/${header} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vek_driver_code(TARGET): the target is code of the driver itself, which
# hosts call through a C interface: no exception may be thrown in it or pass
# through it, so none is compiled in, and nothing of it relies on an
# unwinder (which another module in the host's process can take over).
function(vek_driver_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
endfunction()

# Warnings as errors, sanitizers and fuzzing coverage go on the targets of
# this project only: GoogleTest and the benchmark's peers are built with
# their own flags. A target of outside code says so with the property
# VEK_OUTSIDE_CODE.
function(vek_project_flags_on target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  get_target_property(outside ${target} VEK_OUTSIDE_CODE)
  if(imported OR outside OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(VEK_SANITIZE OR VEK_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                             -fno-omit-frame-pointer)
    if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY")
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
  endif()
  if(VEK_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY")
      target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
  endif()
  if(VEK_FUZZ)
    # Coverage feedback from every library, not only from the fuzz targets.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Every target defined in a folder of this source tree.
function(vek_project_flags_below dir)
  get_property(source DIRECTORY ${dir} PROPERTY SOURCE_DIR)
  string(FIND "${source}/" "${PROJECT_SOURCE_DIR}/" at)
  if(NOT at EQUAL 0)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    vek_project_flags_on(${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vek_project_flags_below(${sub})
  endforeach()
endfunction()
