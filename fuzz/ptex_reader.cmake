# Reader: arbitrary bytes as a texture file, read fully and filtered (uses our reader's
# in-memory open, so only with our own library).
if(VEZ_USE_SYSTEM_PTEX)
  return()
endif()
vez_add_fuzzer(ptex_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_reader.cpp
  LIBS ptex)
target_include_directories(ptex_reader PRIVATE ${CMAKE_SOURCE_DIR}/ptex)
