# Writer round trip: arbitrary faces and metadata written, then read back equal.
vez_add_fuzzer(ptex_writer_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_writer_roundtrip.cpp
  LIBS ptex)
