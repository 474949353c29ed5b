# What `cmake --install` puts under the prefix: the tool, the four static
# libraries, their headers under include/quarn, the manual page, a CMake
# package (find_package(quarn), target quarn::quarn) and a pkg-config file.
# Tests, benchmarks and fuzzers stay in the build tree.
include(CMakePackageConfigHelpers)

install(TARGETS quarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quarn_graph quarn_machine quarn_search quarn_driver quarn_all
  EXPORT quarnTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY graph machine search driver
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarn
  FILES_MATCHING PATTERN "*.h")
install(FILES quarn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(QUARN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quarn)
install(EXPORT quarnTargets NAMESPACE quarn:: DESTINATION ${QUARN_PACKAGE_DIR})
configure_package_config_file(cmake/quarnConfig.cmake.in ${PROJECT_BINARY_DIR}/quarnConfig.cmake
  INSTALL_DESTINATION ${QUARN_PACKAGE_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quarnConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quarnConfig.cmake ${PROJECT_BINARY_DIR}/quarnConfigVersion.cmake
  DESTINATION ${QUARN_PACKAGE_DIR})

# The .pc file finds the prefix from its own place (${pcfiledir}), so it stays
# right under `cmake --install --prefix`, DESTDIR and a moved tree.
function(quarn_pc_path variable dir)
  if(IS_ABSOLUTE "${dir}")
    set(${variable} "${dir}" PARENT_SCOPE)
  else()
    set(${variable} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(RELATIVE_PATH QUARN_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" QUARN_PC_PREFIX "${QUARN_PC_PREFIX}")
quarn_pc_path(QUARN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
quarn_pc_path(QUARN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
configure_file(cmake/quarn.pc.in ${PROJECT_BINARY_DIR}/quarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
