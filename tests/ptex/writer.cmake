# Ptex writer: file layout, round trips, rewrites of the fixtures, error paths.
find_package(ZLIB REQUIRED)
add_library(ptex_writer_layout STATIC ${CMAKE_CURRENT_LIST_DIR}/writer_layout.cpp)
target_link_libraries(ptex_writer_layout PUBLIC ZLIB::ZLIB)
target_include_directories(ptex_writer_layout PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# Our writer's internals and error texts; an installed Ptex has neither.
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_writer_format_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_format_test.cpp
    LIBS ptex ptex_writer_layout
    LABELS ptex writer)
  target_include_directories(ptex_writer_format_test PRIVATE ${PROJECT_SOURCE_DIR}/ptex)

  vez_add_test(ptex_writer_errors_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_errors_test.cpp
    LIBS ptex
    LABELS ptex writer)
endif()

add_library(ptex_writer_dump STATIC ${CMAKE_CURRENT_LIST_DIR}/writer_dump.cpp)
target_link_libraries(ptex_writer_dump PUBLIC ptex)
target_include_directories(ptex_writer_dump PUBLIC ${CMAKE_CURRENT_LIST_DIR})

vez_add_test(ptex_writer_rewrite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_rewrite_test.cpp
  LIBS ptex ptex_writer_dump ptex_writer_layout ptex_fixture_io
  LABELS ptex writer)

vez_add_test(ptex_writer_roundtrip_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_roundtrip_test.cpp
  LIBS ptex
  LABELS ptex writer)

# The fuzzer's failing inputs, replayed with its own checks (it aborts on a mismatch).
# The fuzzer's input helper is a header of clang's; copy it alone so any compiler can use it.
find_file(VEZ_FUZZED_DATA_PROVIDER fuzzer/FuzzedDataProvider.h
  PATHS /usr/lib/llvm-14/lib/clang/14.0.6/include /usr/lib/clang/14/include)
if(VEZ_FUZZED_DATA_PROVIDER AND NOT VEZ_USE_SYSTEM_PTEX)
  configure_file(${VEZ_FUZZED_DATA_PROVIDER}
    ${CMAKE_CURRENT_BINARY_DIR}/fuzzed_data_provider/fuzzer/FuzzedDataProvider.h COPYONLY)
  vez_add_test(ptex_writer_crashers_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_crashers_test.cpp
            ${PROJECT_SOURCE_DIR}/fuzz/ptex_writer_roundtrip.cpp
    LIBS ptex ptex_writer_layout ptex_writer_dump
    LABELS ptex writer)
  target_include_directories(ptex_writer_crashers_test SYSTEM PRIVATE
    ${CMAKE_CURRENT_BINARY_DIR}/fuzzed_data_provider)
endif()

# Edits as our library makes them: it refuses, pads and rolls back where the public one does not.
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_writer_edit_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_edit_test.cpp
    LIBS ptex ptex_writer_dump ptex_writer_layout
    LABELS ptex writer)
endif()
