# Shared code of the tools: meshes, adjacency, baking, rendering pieces.
find_package(tinyobjloader REQUIRED)
find_package(PNG REQUIRED)
find_package(embree 3 REQUIRED)
find_package(Threads REQUIRED)

add_library(tools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/PolyMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ObjMesh.cpp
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
)
target_include_directories(tools PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(tools PUBLIC ptex Threads::Threads
  PRIVATE tinyobjloader::tinyobjloader PNG::PNG embree)
