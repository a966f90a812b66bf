# Tests of the tools library, lorvo-render and ptex-bake.
vez_add_test(tools_adjacency_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_adjacency_test.cpp
  LIBS tools LABELS tools)
