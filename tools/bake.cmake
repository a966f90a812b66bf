# ptex-bake: a Ptex file for an OBJ mesh. Its library (meshes, OBJ files, adjacency, baking,
# mesh metadata, safe output files) is shared by the other tools.
find_package(CLI11 REQUIRED)

add_library(vez_tools_bake STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/ErrorLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/InputFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/MeshMetadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ObjMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/OutputFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Patterns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PolyMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexAdjacency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexBaker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexFaceGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexFiles.cpp
)
add_library(vez::tools_bake ALIAS vez_tools_bake)
target_include_directories(vez_tools_bake PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# What --version names (tools/include/tools/CommandLine.h).
target_compile_definitions(vez_tools_bake PUBLIC VEZ_VERSION="${PROJECT_VERSION}")
# The host library for its vector type only (a header).
target_link_libraries(vez_tools_bake PUBLIC vez::ptex vez::host)

add_executable(ptex-bake ${CMAKE_CURRENT_LIST_DIR}/ptex-bake.cpp)
target_link_libraries(ptex-bake PRIVATE vez_tools_bake CLI11::CLI11)
install(TARGETS ptex-bake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
target_link_libraries(vez_tools_bake PRIVATE vez::warnings)
target_link_libraries(ptex-bake PRIVATE vez::warnings)
