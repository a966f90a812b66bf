# ptex-bake: a Ptex file for an OBJ mesh.
find_package(CLI11 REQUIRED)
add_executable(ptex-bake ${CMAKE_CURRENT_LIST_DIR}/ptex-bake.cpp)
target_link_libraries(ptex-bake PRIVATE tools CLI11::CLI11 vez::warnings)
