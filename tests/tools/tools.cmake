# Tests of the tools' libraries, lorvo-render and ptex-bake.
vez_add_test(tools_obj_mesh_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/obj_mesh_test.cpp
  LIBS vez_tools_bake LABELS tools)
vez_add_test(tools_line_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_reader_test.cpp
  LIBS vez_tools_bake LABELS tools)

vez_add_test(tools_error_line_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_line_test.cpp
  LIBS vez_tools_bake LABELS tools)

vez_add_test(tools_output_file_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_file_test.cpp
  LIBS vez_tools_bake vez::testsupport LABELS tools)

vez_add_test(tools_adjacency_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_adjacency_test.cpp
  LIBS vez_tools_bake LABELS tools)

vez_add_test(tools_baker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_baker_test.cpp
  LIBS vez_tools_bake LABELS tools)

# The tools as built in this tree.
vez_add_test(tools_bake_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bake_cli_test.cpp
  LIBS vez::ptex vez::testsupport LABELS tools)
add_dependencies(tools_bake_cli_test ptex-bake)

# Every tool's --version and usage.
vez_add_test(tools_cli_conventions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_conventions_test.cpp
  LIBS vez_tools_bake vez::testsupport LABELS tools)
add_dependencies(tools_cli_conventions_test ptex-bake ptex-info)
if(VEZ_BUILD_RENDERER)
  target_compile_definitions(tools_cli_conventions_test PRIVATE VEZ_HAS_RENDERER)
  add_dependencies(tools_cli_conventions_test lorvo-render)
endif()

if(NOT VEZ_BUILD_RENDERER)
  return()
endif()

# Renders through the plug-in module built in this tree.
vez_add_test(tools_render_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_builtin_test.cpp
  LIBS vez_tools_render LABELS tools)
add_dependencies(tools_render_test vez_module)

vez_add_test(tools_mesh_metadata_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_metadata_test.cpp
  LIBS vez_tools_render LABELS tools)
add_dependencies(tools_mesh_metadata_test vez_module)

vez_add_test(tools_scene_setup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_setup_test.cpp
  LIBS vez_tools_render LABELS tools)

vez_add_test(tools_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_cli_test.cpp
  LIBS ptex_info_test_files LABELS tools)
add_dependencies(tools_cli_test lorvo-render ptex-bake vez_module)

vez_add_test(tools_renderer_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_host_test.cpp
  LIBS vez_tools_render vez::plugin LABELS tools)

vez_add_test(tools_progress_bar_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/progress_bar_test.cpp
  LIBS vez_tools_render LABELS tools threads)

vez_add_test(tools_render_threads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_threads_test.cpp
  LIBS vez_tools_render LABELS tools threads)


# The picture of the filter types in docs/parameters.md can be made again with the tools.
add_test(NAME tools_filter_strip_test
  COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/filter_strip.py ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/filters.png)
set_tests_properties(tools_filter_strip_test PROPERTIES LABELS tools TIMEOUT 120)
