# lorvo-render: the demo host renderer. It loads the plug-in module at run time.
find_package(CLI11 REQUIRED)
add_executable(lorvo-render ${CMAKE_CURRENT_LIST_DIR}/lorvo-render.cpp)
target_link_libraries(lorvo-render PRIVATE tools CLI11::CLI11 vez::warnings)
add_dependencies(lorvo-render vez_module)
