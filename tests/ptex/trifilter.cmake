# Triangle filters on small triangle meshes written by our writer.
vez_add_test(ptex_filter_triangle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_triangle_test.cpp
  LIBS vez::ptex
  LABELS ptex filter threads)
