# Label lanes: the quad filter's tests, which the scalar-lanes stage of scripts/test.sh runs.

# Quad filters, getFilter and the filter conformance test over every fixture.
vez_add_test(ptex_filter_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_conformance_test.cpp
  LIBS vez::ptex vez::testsupport
  LABELS ptex filter lanes)

# Kernel builders and kernel operations (internal headers).
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_filter_kernel_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_kernel_test.cpp
    LIBS vez::ptex_internals
    LABELS ptex filter lanes)
endif()

# Footprint cases over small files written by our writer.
vez_add_test(ptex_filter_quad_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_quad_test.cpp
  LIBS vez::ptex
  LABELS ptex filter threads lanes)

# The filters' answers, bit for bit, against a dump written with an earlier build.
find_package(ZLIB REQUIRED)
vez_add_test(ptex_filter_identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_identity_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/filter_identity.cpp
  LIBS vez::ptex vez::testsupport ZLIB::ZLIB
  LABELS ptex filter lanes)
# Writes that dump (see filter_identity_test.cpp).
add_executable(ptex_filter_identity_dump
  ${CMAKE_CURRENT_LIST_DIR}/filter_identity_dump.cpp ${CMAKE_CURRENT_LIST_DIR}/filter_identity.cpp)
target_link_libraries(ptex_filter_identity_dump PRIVATE vez::ptex vez::testsupport vez::warnings)
