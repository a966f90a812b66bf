# Ptex writer: file layout, round trips, rewrites of the fixtures, error paths.
find_package(ZLIB REQUIRED)
add_library(ptex_writer_layout STATIC ${CMAKE_CURRENT_LIST_DIR}/writer_layout.cpp)
target_link_libraries(ptex_writer_layout PUBLIC ZLIB::ZLIB)
target_include_directories(ptex_writer_layout PUBLIC ${CMAKE_CURRENT_LIST_DIR})

vez_add_test(ptex_writer_format_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_format_test.cpp
  LIBS ptex ptex_writer_layout
  LABELS ptex writer)
target_include_directories(ptex_writer_format_test PRIVATE ${PROJECT_SOURCE_DIR}/ptex)

vez_add_test(ptex_writer_errors_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_errors_test.cpp
  LIBS ptex
  LABELS ptex writer)

add_library(ptex_writer_dump STATIC ${CMAKE_CURRENT_LIST_DIR}/writer_dump.cpp)
target_link_libraries(ptex_writer_dump PUBLIC ptex)
target_include_directories(ptex_writer_dump PUBLIC ${CMAKE_CURRENT_LIST_DIR})

vez_add_test(ptex_writer_rewrite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_rewrite_test.cpp
  LIBS ptex ptex_writer_dump ptex_writer_layout
  LABELS ptex writer)

vez_add_test(ptex_writer_roundtrip_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_roundtrip_test.cpp
  LIBS ptex
  LABELS ptex writer)
