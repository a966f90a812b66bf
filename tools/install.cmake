# cmake --install: the plug-in module, the host library and our Ptex library with its headers
# and a CMake package (find_package(Ptex CONFIG), target Ptex::Ptex). Each tool installs
# itself in its own tools/<name>.cmake.
include(CMakePackageConfigHelpers)

function(vez_install_rules)

set(VEZ_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/lorvo)

if(TARGET lorvo)
  install(TARGETS lorvo LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/lorvo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

if(TARGET lorvo_VezIziz)
  # The module finds the host library one level up.
  set_target_properties(lorvo_VezIziz PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS lorvo_VezIziz LIBRARY DESTINATION ${VEZ_MODULE_INSTALL_DIR})
endif()

if(TARGET ptex AND NOT VEZ_USE_SYSTEM_PTEX)
  set(ptex_version 2.4)
  file(STRINGS ${PROJECT_SOURCE_DIR}/ptex/include/PtexVersion.h ptex_version_lines
       REGEX "#define PtexLibrary(Major|Minor)Version")
  if(ptex_version_lines MATCHES "MajorVersion ([0-9]+).*MinorVersion ([0-9]+)")
    set(ptex_version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  endif()
  set_target_properties(ptex PROPERTIES EXPORT_NAME Ptex)
  install(TARGETS ptex EXPORT PtexTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/ptex/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")
  set(ptex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Ptex)
  install(EXPORT PtexTargets NAMESPACE Ptex:: DESTINATION ${ptex_cmake_dir})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/PtexConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(ZLIB)
include("${CMAKE_CURRENT_LIST_DIR}/PtexTargets.cmake")
check_required_components(Ptex)
]=])
  configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/PtexConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/PtexConfig.cmake INSTALL_DESTINATION ${ptex_cmake_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PtexConfigVersion.cmake
    VERSION ${ptex_version} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PtexConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/PtexConfigVersion.cmake
          DESTINATION ${ptex_cmake_dir})
endif()
endfunction()
cmake_language(DEFER CALL vez_install_rules)
