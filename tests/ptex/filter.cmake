# Quad filters, getFilter and the filter conformance test over every fixture.
vez_add_test(ptex_filter_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_conformance_test.cpp
  LIBS ptex ptex_fixture_io
  LABELS ptex filter)

# Kernel builders and kernel operations (internal headers).
vez_add_test(ptex_filter_kernel_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_kernel_test.cpp
  LIBS ptex
  LABELS ptex filter)
target_include_directories(ptex_filter_kernel_test PRIVATE ${CMAKE_SOURCE_DIR}/ptex)

# Footprint cases over small files written by our writer.
vez_add_test(ptex_filter_quad_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_quad_test.cpp
  LIBS ptex
  LABELS ptex filter threads)

# The filters' answers, bit for bit, against a dump written with an earlier build.
find_package(ZLIB REQUIRED)
vez_add_test(ptex_filter_identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_identity_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/filter_identity.cpp
  LIBS ptex ptex_fixture_io ZLIB::ZLIB
  LABELS ptex filter)
# Writes that dump (see filter_identity_test.cpp).
add_executable(ptex_filter_identity_dump
  ${CMAKE_CURRENT_LIST_DIR}/filter_identity_dump.cpp ${CMAKE_CURRENT_LIST_DIR}/filter_identity.cpp)
target_link_libraries(ptex_filter_identity_dump PRIVATE ptex ptex_fixture_io)
