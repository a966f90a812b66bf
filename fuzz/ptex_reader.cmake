# Reader: arbitrary bytes as a texture file, read fully and filtered (uses our reader's
# in-memory open, so only with our own library). Seeds: tests/data/ptex/*.ptx and
# fuzz/seeds/ptex_reader/ (tiled faces of each mesh and type, edit blocks), e.g.
#   mkdir corpus && cp tests/data/ptex/*.ptx fuzz/seeds/ptex_reader/* corpus/
#   build/fuzz/ptex_reader corpus -max_len=300000 -close_fd_mask=2
if(VEZ_USE_SYSTEM_PTEX)
  return()
endif()
vez_add_fuzzer(ptex_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_reader.cpp
  LIBS ptex)
target_include_directories(ptex_reader PRIVATE ${CMAKE_SOURCE_DIR}/ptex)
