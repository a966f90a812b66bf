# Shared code of the tools: meshes, adjacency, baking, rendering pieces.
find_package(tinyobjloader REQUIRED)
find_package(PNG REQUIRED)
find_package(embree 3 REQUIRED)
find_package(Threads REQUIRED)

add_library(tools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/PolyMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ObjMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/InputFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexAdjacency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexFaceGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Patterns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/MeshMetadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexBaker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/RayCaster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PngWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ProgressBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PluginHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/SceneSetup.cpp
)
target_include_directories(tools PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(tools PUBLIC vez::ptex vez::host Threads::Threads ${CMAKE_DL_LIBS}
  PRIVATE tinyobjloader::tinyobjloader PNG::PNG embree vez::warnings)
# The plug-in base classes' declarations (the instances come from the module at run time).
target_link_libraries(tools PRIVATE vez::plugin)
target_compile_definitions(tools PRIVATE VEZ_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
