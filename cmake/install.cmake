# Installation: the shared library, the public headers (the solver's
# velquor.h and the iterative library's velquor_vant.h with the records of
# velquor_vant_types.h), a CMake package (find_package(velquor) gives the
# imported target velquor::velquor) and a pkg-config file (velquor.pc), all
# relocatable: `cmake --install build --prefix DIR` may put them anywhere.
# A CTest test installs into a temporary prefix and builds two C examples,
# one for the direct solver and one for the iterative library, against the
# installed copy both ways.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Users of the installed copy find the headers under the installed include
# directory; the build tree keeps its own.
set_target_properties(velquor PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>"
  # OpenBLAS comes from its OpenMP build's own directory, outside the
  # loader's default path: keep that directory in the installed library.
  INSTALL_RPATH_USE_LINK_PATH TRUE)

install(TARGETS velquor EXPORT velquorTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/velquor.h ${CMAKE_SOURCE_DIR}/include/velquor_vant.h
              ${CMAKE_SOURCE_DIR}/include/velquor_vant_types.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(VELQUOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velquor)
install(EXPORT velquorTargets NAMESPACE velquor:: DESTINATION ${VELQUOR_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/velquorConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/velquorConfig.cmake
                              INSTALL_DESTINATION ${VELQUOR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/velquorConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/velquorConfig.cmake ${CMAKE_BINARY_DIR}/velquorConfigVersion.cmake
        DESTINATION ${VELQUOR_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH VELQUOR_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" VELQUOR_PC_TO_PREFIX "${VELQUOR_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/velquor.pc.in ${CMAKE_BINARY_DIR}/velquor.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velquor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(BUILD_TESTING)
  find_program(VELQUOR_PKG_CONFIG NAMES pkg-config pkgconf)
  add_test(NAME install.find_package_and_pkg_config
           COMMAND ${CMAKE_COMMAND}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/install_test
                   -DCONSUMER_DIR=${CMAKE_SOURCE_DIR}/tests/install/consumer
                   "-DEXAMPLES=${CMAKE_SOURCE_DIR}/examples/poisson2d.c$<SEMICOLON>${CMAKE_SOURCE_DIR}/examples/vant_solve.c"
                   -DC_COMPILER=${CMAKE_C_COMPILER}
                   -DPKG_CONFIG=${VELQUOR_PKG_CONFIG}
                   -DGENERATOR=${CMAKE_GENERATOR}
                   -P ${CMAKE_SOURCE_DIR}/tests/install/check_install.cmake)
  set_tests_properties(install.find_package_and_pkg_config PROPERTIES TIMEOUT 300)
endif()
