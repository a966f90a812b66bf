# Reader tests and the fixture helper other Ptex tests reuse.
add_library(ptex_fixture_io STATIC ${CMAKE_CURRENT_LIST_DIR}/fixture_io.cpp)
target_include_directories(ptex_fixture_io PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ptex_fixture_io PUBLIC ptex)

vez_add_test(ptex_reader_api_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_api_test.cpp
  LIBS ptex
  LABELS ptex)

vez_add_test(ptex_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conformance_test.cpp
  LIBS ptex ptex_fixture_io
  LABELS ptex)

if(TARGET ptex-info)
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
  LIBS ptex
  LABELS ptex)
target_include_directories(ptex_reader_utils_test PRIVATE ${CMAKE_SOURCE_DIR}/ptex)

vez_add_test(ptex_reader_open_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_open_test.cpp
  LIBS ptex ZLIB::ZLIB
  LABELS ptex)
target_include_directories(ptex_reader_open_test PRIVATE ${CMAKE_SOURCE_DIR}/ptex)

vez_add_test(ptex_reader_data_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_data_test.cpp
  LIBS ptex ZLIB::ZLIB
  LABELS ptex threads)
target_include_directories(ptex_reader_data_test PRIVATE ${CMAKE_SOURCE_DIR}/ptex)

vez_add_test(ptex_reader_memory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_memory_test.cpp
  LIBS ptex ZLIB::ZLIB
  LABELS ptex)
target_include_directories(ptex_reader_memory_test PRIVATE ${CMAKE_SOURCE_DIR}/ptex)

vez_add_test(ptex_reader_damaged_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_damaged_test.cpp
  LIBS ptex
  LABELS ptex)
target_include_directories(ptex_reader_damaged_test PRIVATE ${CMAKE_SOURCE_DIR}/ptex)

vez_add_test(ptex_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_test.cpp
  LIBS ptex
  LABELS ptex threads)

vez_add_test(ptex_reader_levels_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_levels_test.cpp
  LIBS ptex
  LABELS ptex)
