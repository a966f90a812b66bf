# ptex-info: prints a Ptex file's header, metadata and faces, or draws its faces into a PNG.
# It needs our Ptex library and libpng, not Embree.
find_package(CLI11 REQUIRED)
find_package(PNG REQUIRED)

# PNG output, shared with lorvo-render.
add_library(vez_tools_png STATIC ${CMAKE_CURRENT_LIST_DIR}/src/PngWriter.cpp)
add_library(vez::tools_png ALIAS vez_tools_png)
target_link_libraries(vez_tools_png PUBLIC vez_tools_bake PRIVATE PNG::PNG)

add_library(ptex_info_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/TextureSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/FaceDrawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/FaceAtlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/BitmapFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/InfoReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/JsonWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexCheck.cpp
)
target_link_libraries(ptex_info_parts PUBLIC vez::ptex vez_tools_bake vez_tools_png)
add_executable(ptex-info ${CMAKE_CURRENT_LIST_DIR}/ptex-info.cpp)
target_link_libraries(ptex-info PRIVATE ptex_info_parts CLI11::CLI11)
install(TARGETS ptex-info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
target_link_libraries(vez_tools_png PRIVATE vez::warnings)
target_link_libraries(ptex_info_parts PRIVATE vez::warnings)
target_link_libraries(ptex-info PRIVATE vez::warnings)
