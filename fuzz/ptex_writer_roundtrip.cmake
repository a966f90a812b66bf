# Writer round trip: arbitrary faces and metadata written, then read back equal.
vez_add_fuzzer(ptex_writer_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_writer_roundtrip.cpp
          ${PROJECT_SOURCE_DIR}/tests/ptex/writer_dump.cpp
  LIBS ptex)
target_include_directories(ptex_writer_roundtrip PRIVATE ${PROJECT_SOURCE_DIR}/tests/ptex)
