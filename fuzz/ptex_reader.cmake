# Reader: arbitrary bytes as a texture file, read fully and filtered.
vez_add_fuzzer(ptex_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_reader.cpp
  LIBS ptex)
target_include_directories(ptex_reader PRIVATE ${CMAKE_SOURCE_DIR}/ptex)
