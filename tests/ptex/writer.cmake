# Ptex writer: file layout, round trips, rewrites of the fixtures, error paths. (Its inputs that
# the fuzzer once failed on are replayed by fuzz_ptex_writer_roundtrip_replay_test.)

# Our writer's internals and error texts; an installed Ptex has neither.
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_writer_format_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_format_test.cpp
    LIBS vez::ptex_internals vez::testsupport
    LABELS ptex writer)

  vez_add_test(ptex_writer_errors_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_errors_test.cpp
    LIBS vez::ptex vez::testsupport
    LABELS ptex writer)
endif()

vez_add_test(ptex_writer_rewrite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_rewrite_test.cpp
  LIBS vez::ptex vez::testsupport
  LABELS ptex writer)

vez_add_test(ptex_writer_roundtrip_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_roundtrip_test.cpp
  LIBS vez::ptex
  LABELS ptex writer)

# Edits as our library makes them: it refuses, pads and rolls back where the public one does not.
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_writer_edit_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_edit_test.cpp
    LIBS vez::ptex_internals vez::testsupport
    LABELS ptex writer)
endif()

# Where the writer puts its files, and several writers on one path; ours only (the public
# writer uses <path>.new and takes no locks).
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_writer_files_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_files_test.cpp
    LIBS vez::ptex vez::testsupport
    LABELS ptex writer)

  vez_add_test(ptex_writer_concurrency_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_concurrency_test.cpp
    LIBS vez::ptex vez::testsupport
    LABELS ptex writer threads)
endif()
