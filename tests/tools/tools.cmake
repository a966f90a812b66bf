# Tests of the tools library, lorvo-render and ptex-bake.
vez_add_test(tools_adjacency_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_adjacency_test.cpp
  LIBS tools LABELS tools)

# Renders through the plug-in module built in this tree.
vez_add_test(tools_render_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_builtin_test.cpp
  LIBS tools LABELS tools)
add_dependencies(tools_render_test vez_module)

vez_add_test(tools_mesh_metadata_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_metadata_test.cpp
  LIBS tools LABELS tools)
add_dependencies(tools_mesh_metadata_test vez_module)

# Runs the tools as built in this tree.
vez_add_test(tools_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_cli_test.cpp LABELS tools)
add_dependencies(tools_cli_test lorvo-render ptex-bake vez_module)

vez_add_test(tools_renderer_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_host_test.cpp
  LIBS tools vez::plugin LABELS tools)

vez_add_test(tools_progress_bar_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/progress_bar_test.cpp
  LIBS tools LABELS tools threads)

vez_add_test(tools_baker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_baker_test.cpp
  LIBS tools LABELS tools)
