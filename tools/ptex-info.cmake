# ptex-info: prints a Ptex file's header, metadata and faces, or draws its faces into a PNG.
# It needs our Ptex library and libpng only, so it builds the few tools sources it uses itself.
find_package(CLI11 REQUIRED)
find_package(PNG REQUIRED)
add_library(ptex_info_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/TextureSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/FaceDrawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/FaceAtlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/BitmapFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PngWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/MeshMetadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PolyMesh.cpp
)
# The host's vector type is header-only; the host library is not linked.
target_include_directories(ptex_info_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
  ${PROJECT_SOURCE_DIR}/host/include)
target_link_libraries(ptex_info_parts PUBLIC ptex PRIVATE PNG::PNG)
add_executable(ptex-info ${CMAKE_CURRENT_LIST_DIR}/ptex-info.cpp)
target_link_libraries(ptex-info PRIVATE ptex_info_parts CLI11::CLI11)
install(TARGETS ptex-info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
