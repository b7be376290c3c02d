# The C++ package: the consumer's headers (include/quillet, nothing of src/), the four
# libraries and a CMake config, so that a consumer writes find_package(quillet) and links
# quillet::quillet. The targets carry C++23, the include directory and Threads: no
# definition, option or forced include reaches the consumer's own code.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUILLET_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quillet)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quillet_protocol quillet_io quillet_async quillet
        EXPORT quilletTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT quilletTargets NAMESPACE quillet:: DESTINATION ${QUILLET_CONFIG_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quilletConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/quilletConfig.cmake
                              INSTALL_DESTINATION ${QUILLET_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quilletConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quilletConfig.cmake ${PROJECT_BINARY_DIR}/quilletConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/quilletCompiler.cmake
        DESTINATION ${QUILLET_CONFIG_DIR})
