# What `cmake --install` lays out, and the package files that let another
# project find it.
#
#   Windows                         Linux
#   bin/vekpng.dll  driver          lib/vekpng/libvekpng.so
#   bin/*.dll       stand-ins       lib/vekpng/lib*.so
#   bin/vekpng.exe  reference host  lib/vekpng/vekpng (bin/vekpng links to it)
#   include/vekpng/*.h, lib/cmake/vekpng/, lib/pkgconfig/vekpng.pc, share/doc/vekpng/
#
# The driver loads its run-time neighbours (the stand-in modules) from its
# own directory, and the reference host loads the driver from its own, so
# every module sits in one folder. On Windows that folder is bin/, as the
# loader expects DLLs beside the program; on Linux it is a folder of the
# project's own under lib/, so that nothing but our modules lands there.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  set(VEK_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
  set(VEK_MODULE_FILE vekpng.dll)
else()
  set(VEK_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/vekpng)
  set(VEK_MODULE_FILE libvekpng.so)
endif()
set(VEK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vekpng)

# The stand-ins a host of this platform needs to try the driver; each is
# installed when this build made it.
set(VEK_STAND_INS zrtiffn zrloc zezizovn zrramn wininet)
set(VEK_INSTALLED_STAND_INS "")
foreach(standIn IN LISTS VEK_STAND_INS)
  if(TARGET ${standIn})
    list(APPEND VEK_INSTALLED_STAND_INS ${standIn})
  endif()
endforeach()

# A host loads the driver at run time and never links it, so its import
# library stays out; the stand-in host library's is there for test hosts.
install(TARGETS vekpng
        RUNTIME DESTINATION ${VEK_INSTALL_MODULEDIR} COMPONENT runtime
        LIBRARY DESTINATION ${VEK_INSTALL_MODULEDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT unused EXCLUDE_FROM_ALL)
install(TARGETS ${VEK_INSTALLED_STAND_INS}
        RUNTIME DESTINATION ${VEK_INSTALL_MODULEDIR} COMPONENT runtime
        LIBRARY DESTINATION ${VEK_INSTALL_MODULEDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS vekpng_cli RUNTIME DESTINATION ${VEK_INSTALL_MODULEDIR} COMPONENT runtime)
if(NOT WIN32)
  # Modules and the CLI find their neighbours through $ORIGIN alone (the
  # project-wide run path); bin/ only links to the CLI in the module folder.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${VEK_INSTALL_MODULEDIR}/vekpng
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vekpng\" SYMBOLIC)"
    COMPONENT runtime)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vekpng DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/generated/include/vekpng/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vekpng COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

# find_package(vekpng CONFIG): vekpng::headers, vekpng::host (the stand-in
# tag library a test host links) and VEKPNG_MODULE, the driver's full path.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vekpngConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/vekpngConfig.cmake
  INSTALL_DESTINATION ${VEK_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR VEK_INSTALL_MODULEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vekpngConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/vekpngConfig.cmake ${CMAKE_BINARY_DIR}/package/vekpngConfigVersion.cmake
        DESTINATION ${VEK_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: the headers' flags, what a host links (the host tag library,
# and the module loader's library where it is one of its own), and the
# module's path as a variable (`pkg-config --variable=module vekpng`), since
# a host loads the driver at run time instead of linking it.
if(WIN32)
  set(VEK_HOST_LINK "-L\${libdir} -lzrtiffn")
else()
  set(VEK_HOST_LINK "-L\${moduledir} -lzrtiffn -Wl,-rpath,\${moduledir}")
  foreach(lib IN LISTS CMAKE_DL_LIBS)
    string(APPEND VEK_HOST_LINK " -l${lib}")
  endforeach()
endif()
file(RELATIVE_PATH VEK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VEK_PC_TO_PREFIX "${VEK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vekpng.pc.in ${CMAKE_BINARY_DIR}/package/vekpng.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vekpng.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
