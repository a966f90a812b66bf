# Reader tests. (The fixture helpers are in vez::testsupport.)
vez_add_test(ptex_reader_api_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_api_test.cpp
  LIBS vez::ptex
  LABELS ptex)

vez_add_test(ptex_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conformance_test.cpp
  LIBS vez::ptex vez::testsupport
  LABELS ptex)

# The cache and every level of every fixture, through the public interface only.
vez_add_test(ptex_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_test.cpp
  LIBS vez::ptex vez::testsupport
  LABELS ptex threads)

vez_add_test(ptex_reader_levels_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_levels_test.cpp
  LIBS vez::ptex
  LABELS ptex)

# Reduced resolutions after incremental and full edit sessions and applyEdits.
vez_add_test(ptex_reader_edits_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_edits_test.cpp
  LIBS vez::ptex vez::testsupport
  LABELS ptex)

# Neighbour ids that are not faces: opened, kept as stored, read as borders.
vez_add_test(ptex_reader_adjacency_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_adjacency_test.cpp
  LIBS vez::ptex vez::testsupport
  LABELS ptex filter)

if(VEZ_BUILD_TOOLS)
  vez_add_test(ptex_reader_tool_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_tool_test.cpp
    LABELS ptex tools)
  add_dependencies(ptex_reader_tool_test ptex-info)
endif()

# The tests below use the library's internals, which an installed Ptex does not have.
if(VEZ_USE_SYSTEM_PTEX)
  return()
endif()

find_package(ZLIB REQUIRED)

vez_add_test(ptex_reader_utils_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_utils_test.cpp
  LIBS vez::ptex_internals vez::testsupport
  LABELS ptex)

vez_add_test(ptex_reader_open_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_open_test.cpp
  LIBS vez::ptex_internals vez::testsupport ZLIB::ZLIB
  LABELS ptex)

vez_add_test(ptex_reader_data_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_data_test.cpp
  LIBS vez::ptex_internals vez::testsupport ZLIB::ZLIB
  LABELS ptex threads)

vez_add_test(ptex_reader_memory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_memory_test.cpp
  LIBS vez::ptex_internals ZLIB::ZLIB
  LABELS ptex)

vez_add_test(ptex_reader_damaged_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_damaged_test.cpp
  LIBS vez::ptex_internals vez::testsupport
  LABELS ptex)
