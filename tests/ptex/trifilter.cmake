# Triangle filters on small triangle meshes written by our writer.
vez_add_test(ptex_filter_triangle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_triangle_test.cpp
  LIBS vez::ptex vez::testsupport
  LABELS ptex filter threads)

# The triangle kernel's moves across edges (internal headers).
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_filter_triangle_kernel_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_triangle_kernel_test.cpp
    LIBS vez::ptex_internals
    LABELS ptex filter)
endif()
