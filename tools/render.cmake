# lorvo-render: the demo host renderer. It loads the plug-in module at run time. Its library
# (ray casting, shading through the module, PNG output, the built-in scene) needs Embree and
# libpng.
find_package(CLI11 REQUIRED)
find_package(PNG REQUIRED)
find_package(embree 3 REQUIRED)
find_package(Threads REQUIRED)

add_library(vez_tools_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/Camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PluginModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ProgressBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/RayCaster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/RenderThreads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/SceneSetup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Transform.cpp
)
add_library(vez::tools_render ALIAS vez_tools_render)
target_link_libraries(vez_tools_render PUBLIC vez_tools_bake vez_tools_png vez::host Threads::Threads ${CMAKE_DL_LIBS}
  PRIVATE PNG::PNG embree)
# The plug-in base classes' declarations (the instances come from the module at run time).
target_link_libraries(vez_tools_render PRIVATE vez::plugin)
target_compile_definitions(vez_tools_render PRIVATE VEZ_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")

add_executable(lorvo-render ${CMAKE_CURRENT_LIST_DIR}/lorvo-render.cpp)
target_link_libraries(lorvo-render PRIVATE vez_tools_render CLI11::CLI11)
add_dependencies(lorvo-render vez_module)
# The installed tool finds the host library one level up.
set_target_properties(lorvo-render PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS lorvo-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
target_link_libraries(vez_tools_render PRIVATE vez::warnings)
target_link_libraries(lorvo-render PRIVATE vez::warnings)
